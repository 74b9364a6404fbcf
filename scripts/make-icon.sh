#!/usr/bin/env bash
# Draws the program's icon, a 32 x 32 opaque picture: a light blue square with
# a raised bevel and the word BLOK across its middle. Writes it three times from the
# same pixels: ui/MAINICON.bmp (24-bit, the resource the program shows),
# ui/blokpack.png (what the desktop's icon theme installs) and ui/blokpack.ico
# (the Windows program's icon in Explorer and the taskbar). The icon theme's
# larger sizes, ui/icons/blokpack-64.png, -128 and -256, are the same pixels
# enlarged two, four and eight times without smoothing; its other sizes,
# blokpack-16.png, -24 and -48, are scaled from them, each pixel the average
# of the ones it covers, since no whole number of pixels stands for one.
set -euo pipefail
cd "$(dirname "$0")/.."
perl -MCompress::Zlib -e '
  my $n = 32;
  my @face  = (128, 128, 255);
  my @light = (192, 192, 255);
  my @dark  = (64, 64, 128);
  my @ink   = (0, 0, 128);
  my @px;  # [y][x] = [r, g, b], y = 0 at the top
  for my $y (0 .. $n - 1) {
    for my $x (0 .. $n - 1) {
      my $c = \@face;
      # Two-pixel bevel: light on the top and left, dark on the right and bottom.
      $c = \@light if $y < 2 || $x < 2;
      $c = \@dark if $y >= $n - 2 || $x >= $n - 2;
      $c = \@light if ($y < 2 && $x < $n - 1 - $y) || ($x < 2 && $y < $n - 1 - $x);
      $px[$y][$x] = [@$c];
    }
  }
  # 5 x 7 capitals, one string per row, "#" = ink.
  my %glyph = (
    B => ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    L => ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    O => [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    K => ["#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"],
  );
  my ($left, $top) = (5, 12);
  for my $i (0 .. 3) {
    my $rows = $glyph{substr("BLOK", $i, 1)};
    for my $gy (0 .. 6) {
      for my $gx (0 .. 4) {
        $px[$top + $gy][$left + 6 * $i + $gx] = [@ink] if substr($rows->[$gy], $gx, 1) eq "#";
      }
    }
  }

  # BMP: 14-byte file header, 40-byte info header, rows bottom first, BGR.
  my $stride = int((24 * $n + 31) / 32) * 4;
  my $image = "";
  for my $y (reverse 0 .. $n - 1) {
    my $row = join "", map { pack("C3", reverse @{ $px[$y][$_] }) } 0 .. $n - 1;
    $image .= $row . ("\0" x ($stride - length $row));
  }
  my $bmp = "BM" . pack("V", 54 + length $image) . pack("v2", 0, 0) . pack("V", 54)
          . pack("V l< l< v v V V l< l< V V", 40, $n, $n, 1, 24, 0, length $image, 3780, 3780, 0, 0)
          . $image;
  open(my $f, ">:raw", "ui/MAINICON.bmp") or die "cannot write ui/MAINICON.bmp: $!";
  print $f $bmp;
  close $f;

  # ICO, the icon of the Windows program: one directory entry, then the same rows
  # under an info header of twice the height, then an all-opaque AND mask of
  # one bit a pixel, rows padded to 32 bits.
  my $mask = "\0" x (int(($n + 31) / 32) * 4 * $n);
  my $dib = pack("V l< l< v v V V l< l< V V", 40, $n, 2 * $n, 1, 24, 0, length($image) + length($mask), 0, 0, 0, 0)
          . $image . $mask;
  my $ico = pack("v3", 0, 1, 1) . pack("C4 v2 V2", $n, $n, 0, 0, 1, 24, length $dib, 22) . $dib;
  open($f, ">:raw", "ui/blokpack.ico") or die "cannot write ui/blokpack.ico: $!";
  print $f $ico;
  close $f;

  # PNG: 8-bit RGB, filter 0 on every row.
  my $raw = "";
  for my $y (0 .. $n - 1) {
    $raw .= "\0" . join "", map { pack("C3", @{ $px[$y][$_] }) } 0 .. $n - 1;
  }
  my $chunk = sub {
    my ($type, $data) = @_;
    return pack("N", length $data) . $type . $data . pack("N", crc32($type . $data));
  };
  my $png = "\x89PNG\r\n\x1a\n"
          . $chunk->("IHDR", pack("N2 C5", $n, $n, 8, 2, 0, 0, 0))
          . $chunk->("IDAT", compress($raw, 9))
          . $chunk->("IEND", "");
  open($f, ">:raw", "ui/blokpack.png") or die "cannot write ui/blokpack.png: $!";
  print $f $png;
  close $f;
'
mkdir -p ui/icons
# -sample repeats pixels, -scale averages them; -strip and no time chunks keep
# the files the same from run to run.
for size in 64 128 256; do
  convert ui/blokpack.png -sample "${size}x${size}" -strip -define png:exclude-chunks=date,time \
    "ui/icons/blokpack-${size}.png"
done
for size in 16 24 48; do
  convert ui/blokpack.png -scale "${size}x${size}" -strip -define png:exclude-chunks=date,time \
    "ui/icons/blokpack-${size}.png"
done

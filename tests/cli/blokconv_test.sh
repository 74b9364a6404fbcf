#!/usr/bin/env bash
# blokconv end to end: batch output, the error rule, pack after unpack.
# BLOKCONV_EMULATOR, when set, runs the program (wine, qemu-user): line ends
# may then come as CR LF, and the checks compare without the CR.
set -euo pipefail
: "${BLOKCONV:?set BLOKCONV to the blokconv binary}"
read -r -a emulator <<<"${BLOKCONV_EMULATOR:-}"
blokconv() { "${emulator[@]}" "$BLOKCONV" "$@"; }
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
# Windows words the system's reasons its own way (and wine its own again): there
# the reason after an open error is only required to be there.
missing_reason='No such file or directory'
[[ ${emulator[0]:-} == *wine* ]] && missing_reason='<reason>'
check() {  # check DESCRIPTION EXPECTED ACTUAL
  local actual=${3//$'\r'/}
  if [[ ${emulator[0]:-} == *wine* ]]; then
    actual=$(sed -E -e 's/(Cannot open file): .+\.$/\1: <reason>./' -e 's/(cannot be opened): .+$/\1: <reason>/' <<<"$actual")
  fi
  if [ "$2" != "$actual" ]; then
    printf 'FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$actual"
    failures=$((failures + 1))
  fi
}

"$root/scripts/make-sample-texture.sh" a.tex
cp a.tex b.tex
printf 'not a texture' > notes.txt

out=$(blokconv unpack a.tex notes.txt b.tex)
check "unpack prints each line in order" $'a.tex$7$-2.bmp\nnotes.txt is not a BLOK file.\nb.tex$7$-2.bmp' "$out"

set +e
out=$(blokconv unpack a.tex missing.tex b.tex 2>err.txt); status=$?
set -e
check "an error ends the batch with status 1" 1 "$status"
check "lines before the error are printed" 'a.tex$7$-2.bmp' "$out"
check "the error goes to stderr, file first, with the reason" "missing.tex: Cannot open file: $missing_reason." "$(cat err.txt)"

cp a.tex original.tex
out=$(blokconv pack 'a.tex$7$-2.bmp' 'plain.bmp' 2>&1 || true)
check "pack stops at an unreadable picture" $'a.tex\nplain.bmp: Cannot open file: '"$missing_reason." "$out"
check "pack restores the texture byte for byte" "$(od -An -tx1 original.tex)" "$(od -An -tx1 a.tex)"

# Read whole before searching: grep -q stops reading at its match, and the
# program's write into the closed pipe would fail the pipeline.
help=$(blokconv --help)
grep -q 'blokconv unpack FILE' <<<"$help" || { echo "FAIL: --help"; failures=$((failures + 1)); }
set +e
blokconv >/dev/null 2>&1; status=$?
set -e
check "no arguments is a usage error" 2 "$status"

# Names outside any 8-bit code page; unpacking again over the picture.
name='Текстура 紋理.tex'
cp original.tex "$name"
blokconv unpack "$name" >/dev/null
blokconv unpack "$name" >/dev/null
rm "$name"
out=$(blokconv pack "$name\$7\$-2.bmp")
check "a non-Latin name packs back" "$name" "$out"
check "the non-Latin texture comes back byte for byte" "$(od -An -tx1 original.tex)" "$(od -An -tx1 "$name")"

# A signal while a picture is being written: the program ends with the
# shell's status for it and leaves no temporary file. Only where signals are
# POSIX ones and /proc shows the program's open files.
if [[ ${emulator[0]:-} != *wine* && -d /proc/self/fd ]]; then
  mkdir signals
  perl -e 'print "blok", pack("l<5", 0x20000, 4096, 4096, 7, -2), "\0" x (2 * 4096 * 4096)' >signals/big.tex
  # True while the program has a file open in the folder that is not the
  # texture: the picture being written, with or without a name.
  writing() {
    [ -n "$(find /proc/"$1"/fd -lname "$work/signals/*" ! -lname '*/big.tex' 2>/dev/null)" ]
  }
  # The picture's whole size: the headers and 4096 rows of 3 x 4096 bytes.
  whole=$((54 + 3 * 4096 * 4096))
  for jobs in 1 2; do
    for signal in INT TERM HUP; do
      files=()
      for _ in $(seq 20); do files+=(signals/big.tex); done
      # A background job of a script ignores SIGINT unless told otherwise.
      (trap - INT; exec "${emulator[@]}" "$BLOKCONV" unpack -j "$jobs" "${files[@]}" >/dev/null) &
      pid=$!
      for _ in $(seq 2000); do writing "$pid" && break; done
      kill -s "$signal" "$pid"
      set +e
      { wait "$pid"; } 2>/dev/null; status=$?
      set -e
      check "-j $jobs: SIG$signal ends the program with the shell's status" "$(( 128 + $(kill -l "$signal") ))" "$status"
      left=$(ls -A signals | grep -vxF -e big.tex -e 'big.tex$7$-2.bmp' || true)
      check "-j $jobs: SIG$signal leaves no temporary file" "" "$left"
      if [ -e 'signals/big.tex$7$-2.bmp' ]; then
        check "-j $jobs: SIG$signal leaves no half picture" "$whole" "$(wc -c <'signals/big.tex$7$-2.bmp')"
      fi
      rm -f signals/big.tex\$*
    done
  done
fi

# verify, info and the warnings: warnings go to stderr, file first, and
# change neither the exit status nor what is written.
mkdir inspect
cd inspect
cp ../original.tex w.tex
# The same texture with bit 15 set in its first two words.
perl -0777 -pe 'for my $i (25, 27) { substr($_, $i, 1) = chr(ord(substr($_, $i, 1)) | 0x80) }' w.tex >t.tex
run() {  # run COMMAND...: sets out, err and status
  set +e
  out=$(blokconv "$@" 2>err.txt); status=$?
  set -e
  err=$(cat err.txt)
}
run unpack w.tex t.tex
check "unpack warns of bit 15 only where it is set" \
  't.tex: 2 pixels use bit 15, which a BMP cannot keep; packing writes them without it.' "$err"
check "a warning keeps the exit status" 0 "$status"
check "a warning keeps the lines" $'w.tex$7$-2.bmp\nt.tex$7$-2.bmp' "$out"
check "a warning keeps the picture's bytes" "$(od -An -tx1 'w.tex$7$-2.bmp')" "$(od -An -tx1 't.tex$7$-2.bmp')"

# A texture's first pixel word as verify shows it: "0x" and four upper-case digits.
first_word() { od -An -tx2 -j24 -N2 "$1" | tr -d ' ' | sed 's/^/0x/; y/abcdef/ABCDEF/'; }
run verify 'w.tex$7$-2.bmp'
check "verify: an exact round trip" '0 w.tex$7$-2.bmp: identical to w.tex' "$status $out"
run verify 't.tex$7$-2.bmp' 'w.tex$7$-2.bmp'
check "verify: bit 15 that the picture cannot keep is a difference of its own" \
  $'1 t.tex$7$-2.bmp: differs from t.tex: 2 pixels have bit 15 set in the texture and pack without it\nw.tex$7$-2.bmp: identical to w.tex' \
  "$status $out"
cp 'w.tex$7$-2.bmp' 'w.tex$8$-2.bmp'
cp 'w.tex$7$-2.bmp' 'gone.tex$7$-2.bmp'
run verify 'w.tex$8$-2.bmp' 'gone.tex$7$-2.bmp'
check "verify names header differences and a missing texture" \
  $'1 w.tex$8$-2.bmp: differs from w.tex: param1 7 in the texture, 8 in the picture\'s name\ngone.tex$7$-2.bmp: differs from gone.tex: the texture cannot be opened: '"$missing_reason" \
  "$status $out"
# Textures that cannot be read are differences of their own, not errors of the picture.
head -c 8 w.tex >cut.tex
cp 'w.tex$7$-2.bmp' 'cut.tex$7$-2.bmp'
run verify 'cut.tex$7$-2.bmp'
check "verify names a texture cut short in its header" \
  '1 cut.tex$7$-2.bmp: differs from cut.tex: the texture cannot be read: Stream read error' "$status $out"
rm cut.tex 'cut.tex$7$-2.bmp'
run verify
check "verify without a picture is a usage error" 2 "$status"
check "verify writes nothing" $'err.txt\ngone.tex$7$-2.bmp\nt.tex\nt.tex$7$-2.bmp\nw.tex\nw.tex$7$-2.bmp\nw.tex$8$-2.bmp' "$(ls | LC_ALL=C sort)"

# Textures whose first one or two words differ in colour from the picture's.
perl -0777 -pe 'substr($_, 24, 1) ^= chr(1)' w.tex >one.tex
perl -0777 -pe 'substr($_, 24, 1) ^= chr(1); substr($_, 26, 1) ^= chr(1)' w.tex >two.tex
cp 'w.tex$7$-2.bmp' 'one.tex$7$-2.bmp'
cp 'w.tex$7$-2.bmp' 'two.tex$7$-2.bmp'
run verify 'one.tex$7$-2.bmp' 'two.tex$7$-2.bmp'
check "verify names the pixels that differ, the first with both words" \
  $'1 one.tex$7$-2.bmp: differs from one.tex: 1 pixel differs, at x 0, y 0: texture '"$(first_word one.tex)"', picture '"$(first_word w.tex)"$'\ntwo.tex$7$-2.bmp: differs from two.tex: 2 pixels differ, in x 0 to 1, y 0; the first at (0, 0): texture '"$(first_word two.tex)"', picture '"$(first_word w.tex)" \
  "$status $out"
run pack 'one.tex$7$-2.bmp'
check "pack over a texture names the pixel it changes" '0 one.tex$7$-2.bmp: 1 pixel changed, at x 0, y 0.' "$status $err"
rm one.tex two.tex 'one.tex$7$-2.bmp' 'two.tex$7$-2.bmp'

cp t.tex t-before.tex
run pack 't.tex$7$-2.bmp'
check "pack of a picture without alpha over a texture with bit 15 says it clears the bit" \
  '0 t.tex$7$-2.bmp: 2 pixels had bit 15 set in the texture and are written without it.' "$status $err"
check "pack writes the texture without bit 15" "$(od -An -tx1 w.tex)" "$(od -An -tx1 t.tex)"
run pack -q 't.tex$7$-2.bmp'
check "an unchanged pack is quiet" '0 ' "$status $out$err"

run info t-before.tex
check "info on a texture" $'t-before.tex\n  kind            BLOK texture\n  size            64 x 48 pixels\n  param1          7\n  param2          -2\n  payload         complete\n  bit 15          2 pixels' "$out"
run info 'w.tex$8$-2.bmp' notes
check "info on a picture, and a missing file" $'1 w.tex$8$-2.bmp\n  kind            BMP picture\n  size            64 x 48 pixels\n  bits per pixel  24\n  compression     none\n  header          BITMAPINFOHEADER (40 bytes)\n  rows            complete\n  name            texture w.tex, param1 8, param2 -2\n  inexact         0 pixels' "$status $out"
check "info names the file it cannot read" "notes: Cannot open file: $missing_reason." "$err"
run info --json t-before.tex
check "info --json" '[
  {"file": "t-before.tex", "kind": "BLOK texture", "size": "64 x 48 pixels", "param1": "7", "param2": "-2", "payload": "complete", "bit 15": "2 pixels"}
]' "$out"

# A PNG picture keeps bit 15 in its alpha, so the round trip is exact; the
# alpha's 16-bit-free bytes and the words' order are what the emulated
# systems check here.
cp t-before.tex p.tex
run unpack --format png p.tex
check "unpack --format png warns of no bit 15" '0 p.tex$7$-2.png ' "$status $out $err"
mv p.tex p-before.tex
mv 'p.tex$7$-2.png' 'p.tex$7$-2.PNG'
run pack 'p.tex$7$-2.PNG'
check "pack reads the PNG whatever its extension's case" '0 p.tex ' "$status $out $err"
check "the texture comes back with bit 15, byte for byte" "$(od -An -tx1 p-before.tex)" "$(od -An -tx1 p.tex)"
run info 'p.tex$7$-2.PNG'
check "info on a PNG picture" $'p.tex$7$-2.PNG\n  kind            PNG picture\n  size            64 x 48 pixels\n  colour type     RGB with alpha\n  bit depth       8\n  interlace       none\n  alpha           channel\n  name            texture p.tex, param1 7, param2 -2\n  inexact         0 pixels\n  bit 15          2 pixels' "$out"
cd ..

# 16-bit pictures are judged in their own depth: the texture's colours, as a
# paint program that rounds saves them (GIMP: v / 255 x (2^bits - 1) + 0.5),
# are exact, though they widen to other 8-bit values than the texture's.
# to16 TEXTURE PICTURE FORM [INDEX PIXEL]: writes the texture's picture in
# FORM, bottom row first, pixel INDEX (top row first) replaced by PIXEL.
to16() {
  perl -e '
    my ($in, $out, $form, $at, $replacement) = @ARGV;
    my %forms = (rgb16 => [40, 0, 0x7C00, 0x03E0, 0x001F, 0], x1r5g5b5 => [40, 3, 0x7C00, 0x03E0, 0x001F, 0],
                 a1r5g5b5 => [124, 3, 0x7C00, 0x03E0, 0x001F, 0x8000], r5g6b5 => [124, 3, 0xF800, 0x07E0, 0x001F, 0]);
    my ($size, $compression, @masks) = @{$forms{$form}};
    open(my $f, "<:raw", $in) or die "cannot read $in: $!";
    my $texture = do { local $/; <$f> };
    my ($w, $h) = unpack("x8 l< l<", $texture);
    my @words = unpack("v*", substr($texture, 24));
    my $rows = "";
    for (my $y = $h - 1; $y >= 0; --$y) {
      my $row = "";
      for my $x (0 .. $w - 1) {
        my $i = $y * $w + $x;
        my $pixel = $masks[3];
        for my $c (0 .. 2) {
          my ($shift, $bits) = (0, 0);
          $shift++ until ($masks[$c] >> $shift) & 1;
          $bits++ while ($masks[$c] >> ($shift + $bits)) & 1;
          my $max = (1 << $bits) - 1;
          my $eight = int((($words[$i] >> (10 - 5 * $c)) & 31) * (255.1 / 31));
          $pixel |= int($eight / 255 * $max + 0.5) << $shift;
        }
        $pixel = $replacement if defined $at && $i == $at;
        $row .= pack("v", $pixel);
      }
      $rows .= $row . "\0" x (-length($row) % 4);
    }
    my $info = pack("V l< l< v v V V l< l< V V", $size, $w, $h, 1, 16, $compression, length($rows), 2835, 2835, 0, 0);
    $info .= pack("V4", @masks) if $size > 40;
    $info .= "\0" x ($size - length($info));
    $info .= pack("V3", @masks[0 .. 2]) if $size == 40 && $compression == 3;
    my $offset = 14 + length($info);
    open(my $o, ">:raw", $out) or die "cannot write $out: $!";
    print $o "BM", pack("V v v V", $offset + length($rows), 0, 0, $offset), $info, $rows;
  ' "$@"
}
mkdir sixteen
cd sixteen
for form in rgb16 x1r5g5b5 a1r5g5b5 r5g6b5; do
  cp ../original.tex s.tex
  to16 s.tex 's.tex$7$-2.bmp' "$form"
  run info 's.tex$7$-2.bmp'
  check "info: $form in the texture's colours is exact" '  inexact         0 pixels' "$(grep inexact <<<"$out")"
  run pack 's.tex$7$-2.bmp'
  check "pack: $form in the texture's colours rounds nothing" '0 s.tex ' "$status $out $err"
  check "pack: $form gives the texture back" "$(od -An -tx1 ../original.tex)" "$(od -An -tx1 s.tex)"
done
# The top left pixel is black; green 1 of 63 is no 5-bit level, and rounds
# back to black.
to16 s.tex 's.tex$7$-2.bmp' r5g6b5 0 $((1 << 5))
run info 's.tex$7$-2.bmp'
check "info: an R5G6B5 green that is no 5-bit level is inexact" '  inexact         1 pixel' "$(grep inexact <<<"$out")"
run pack 's.tex$7$-2.bmp'
check "pack: an R5G6B5 green that is no 5-bit level is rounded" \
  '0 s.tex s.tex$7$-2.bmp: 1 pixel is not an exact 5-bit colour and is rounded.' "$status $out $err"
check "pack: the rounded green gives the texture back" "$(od -An -tx1 ../original.tex)" "$(od -An -tx1 s.tex)"
cd ..

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "blokconv: all checks passed"

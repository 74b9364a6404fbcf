#!/usr/bin/env bash
# Writes a small BLOK texture (a 64 x 48 colour gradient) to the given path.
set -euo pipefail
perl -e '
  my ($w, $h) = (64, 48);
  my $out = "blok" . pack("l<5", 0x00020000, $w, $h, 7, -2);
  for my $y (0 .. $h - 1) {
    for my $x (0 .. $w - 1) {
      my ($r, $g, $b) = (int($x * 31 / ($w - 1)), int($y * 31 / ($h - 1)), ($x + $y) % 32);
      $out .= pack("v", ($r << 10) | ($g << 5) | $b);
    }
  }
  open(my $f, ">:raw", $ARGV[0]) or die "cannot write $ARGV[0]: $!";
  print $f $out;
' "$1"

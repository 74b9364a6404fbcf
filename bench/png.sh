#!/usr/bin/env bash
# PNG against BMP: the size and the time of unpacking a texture of 1024 x 1024
# and of 4096 x 4096 pixels to each format, and of packing the picture back;
# and blokconv against the Pillow script (bench/pillow_blok.py) writing the
# same picture as PNG at zlib's level 1, Pillow's fastest. Two kinds of texture, as a compressor sees
# them: "shaded", smooth shading with noise of one level in every channel of
# every pixel and bit 15 on one pixel in a hundred (so the PNG is RGBA), the
# hard case; and "tiled", tiles of flat colour with noise on a third of the
# pixels and no bit 15 (so RGB).
#
#   bench/png.sh            # uses build/bench/blokconv, else build/default/blokconv
#   BLOKCONV=path/to/blokconv RUNS=10 bench/png.sh
#
# hyperfine times each command (median of RUNS runs after a warm-up), its
# outputs removed before each run; beside the time it took, the processor
# time it used (user and system, the mean of the runs), which other work on
# a shared machine disturbs less. A measurement, not a test: it exits 0
# whatever the figures are, and says so when unpacking to PNG at 1024 x 1024
# is not at least 5 times as fast as the Pillow script.
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
python=/usr/bin/python3
runs=${RUNS:-10}
blokconv=${BLOKCONV:-}
if [[ -z $blokconv ]]; then
  for candidate in "$root/build/bench/blokconv" "$root/build/default/blokconv"; do
    if [[ -x $candidate ]]; then blokconv=$candidate; break; fi
  done
fi
[[ -n $blokconv && -x $blokconv ]] || { echo "png.sh: no blokconv; build it with: cmake --workflow --preset bench" >&2; exit 1; }
command -v hyperfine >/dev/null || { echo "png.sh: hyperfine is missing (scripts/setup.sh installs it)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/blok-png.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# "median-ms cpu-ms" of a command, from hyperfine's JSON.
time_of() {  # time_of PREPARE COMMAND
  hyperfine --style none --warmup 1 --runs "$runs" --prepare "$1" --export-json t.json "$2" >/dev/null
  "$python" -c 'import json, sys; r = json.load(open(sys.argv[1]))["results"][0]
print("%.1f %.1f" % (r["median"] * 1000, (r["user"] + r["system"]) * 1000))' t.json
}
line() { printf '%-14s %-24s %10s %9s %9s\n' "$@"; }

line texture what bytes ms "cpu ms"
for kind in shaded tiled; do
for side in 1024 4096; do
  tex=t$side.tex
  "$python" - "$tex" "$side" "$kind" <<'PY'
import struct, sys
import numpy as np
path, side, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
rng = np.random.default_rng(7)
y, x = np.mgrid[0:side, 0:side]
if kind == "shaded":
    def band(f):
        return np.clip(f + rng.integers(-1, 2, (side, side)), 0, 31).astype(np.uint16)
    r = band(16 + 12 * np.sin(x / 97.0))
    g = band(16 + 12 * np.cos(y / 61.0))
    b = band((x + y) * 31 // (2 * side))
    words = (r << 10) | (g << 5) | b | ((rng.random((side, side)) < 0.01).astype(np.uint16) << 15)
else:
    tile = (x // 64 + y // 32) % 5
    noise = (rng.random((side, side)) < 0.3) * rng.integers(-2, 3, (side, side))
    def band(base, step):
        return np.clip(base + tile * step + noise, 0, 31).astype(np.uint16)
    words = (band(10, 3) << 10) | (band(8, 2) << 5) | band(6, 1)
with open(path, "wb") as f:
    f.write(struct.pack("<4s5i", b"blok", 0x20000, side, side, 7, -2))
    f.write(words.astype("<u2").tobytes())
PY
  clean="rm -f $tex\\\$*"
  bmp_ms=$(time_of "$clean" "$blokconv unpack -q $tex")
  bmp_bytes=$(stat -c %s "$tex\$7\$-2.bmp")
  png_ms=$(time_of "$clean" "$blokconv unpack -q --format png $tex")
  png_bytes=$(stat -c %s "$tex\$7\$-2.png")
  pil_ms=$(time_of "$clean" "$python $root/bench/pillow_blok.py unpack --format png $tex")
  pil_bytes=$(stat -c %s "$tex\$7\$-2.png")
  "$blokconv" unpack -q "$tex" && "$blokconv" unpack -q --format png "$tex"
  mkdir -p p && cp "$tex\$7\$-2.bmp" "$tex\$7\$-2.png" p/
  pack_bmp_ms=$(time_of "rm -f p/$tex" "$blokconv pack -q p/$tex\\\$7\\\$-2.bmp")
  pack_png_ms=$(time_of "rm -f p/$tex" "$blokconv pack -q p/$tex\\\$7\\\$-2.png")
  cmp -s "p/$tex" "$tex" || echo "png.sh: the texture did not come back from the PNG byte for byte" >&2
  # shellcheck disable=SC2086 # each time is "ms cpu-ms"
  {
    line "$kind ${side}²" "unpack to BMP" "$bmp_bytes" $bmp_ms
    line "$kind ${side}²" "unpack to PNG" "$png_bytes" $png_ms
    line "$kind ${side}²" "Pillow script, same PNG" "$pil_bytes" $pil_ms
    line "$kind ${side}²" "pack from BMP" "" $pack_bmp_ms
    line "$kind ${side}²" "pack from PNG" "" $pack_png_ms
  }
  if [[ $side == 1024 ]]; then
    read -r png_wall png_cpu <<<"$png_ms"
    read -r pil_wall pil_cpu <<<"$pil_ms"
    "$python" -c "print(f'$kind: the Pillow script takes {$pil_wall / $png_wall:.1f}x the time of unpacking to PNG at 1024², {$pil_cpu / $png_cpu:.1f}x the processor time')"
    "$python" -c "import sys; sys.exit(0 if $pil_wall >= 5 * $png_wall else 1)" ||
      echo "png.sh: target missed ($kind): unpack to PNG at 1024 x 1024 is not 5 times as fast as the Pillow script"
  fi
  rm -rf p "$tex"*
done
done

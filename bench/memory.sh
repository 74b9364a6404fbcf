#!/usr/bin/env bash
# Peak memory of whole blokconv runs that hold large pictures: many large
# textures at once under -j and --memory, a small BMP that claims a large
# picture, and a small PNG that claims a huge one. Prints the peak resident
# set size (/usr/bin/time's %M) and the wall time of each run.
#
#   bench/memory.sh
#
# Uses blokconv from build/bench, else build/default (or BLOKCONV); takes
# about a minute and 1.5 GB of disk in a scratch folder.
set -euo pipefail
cd "$(dirname "$0")/.."
blokconv=${BLOKCONV:-}
for candidate in build/bench/blokconv build/default/blokconv; do
  [ -n "$blokconv" ] || [ ! -x "$candidate" ] || blokconv=$PWD/$candidate
done
[ -n "$blokconv" ] || { echo "memory.sh: build blokconv first (cmake --workflow --preset bench)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# TEXTURES of SIDE x SIDE pixels into FOLDER.
make_textures() {
  /usr/bin/python3 - "$@" <<'EOF'
import os, struct, sys
folder, count, side = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
os.makedirs(folder, exist_ok=True)
row = bytes(i & 0x7F for i in range(256)) * (side * 2 // 256)
for i in range(count):
    with open(os.path.join(folder, f"t{i:02d}.tex"), "wb") as f:
        f.write(b"blok" + struct.pack("<5i", 0x20000, side, side, 7, -2))
        for _ in range(side):
            f.write(row)
EOF
}

# Runs blokconv with the arguments, in the scratch folder: "<peak MiB> <seconds>".
measure() {
  (cd "$scratch" && /usr/bin/time -f '%M %e' "$blokconv" "$1" -q "${@:2}" 2>&1 >/dev/null | tail -n1) |
    awk '{ printf "%6.0f MiB  %5.2f s", $1 / 1024, $2 }'
}

row() {
  local label=$1
  shift
  printf '| %-52s | %s |\n' "$label" "$(measure "$@")"
  rm -rf "$scratch/out"
}

echo "blokconv: $blokconv; machine memory: $(awk '/MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)"
echo "| run | peak, time |"
echo "|---|---|"
make_textures "$scratch/big" 12 4096
row "unpack 12 of 4096 x 4096, -j 1" unpack -j 1 -r -o out big
row "unpack 12 of 4096 x 4096, -j 12" unpack -j 12 -r -o out big
row "unpack 12 of 4096 x 4096, -j 12 --memory 256M" unpack -j 12 --memory 256M -r -o out big
(cd "$scratch" && "$blokconv" unpack -q -r -o pictures big)
row "pack 12 of 4096 x 4096, -j 1" pack -j 1 -r -o out pictures
row "pack 12 of 4096 x 4096, -j 12" pack -j 12 -r -o out pictures
row "pack 12 of 4096 x 4096, -j 12 --memory 256M" pack -j 12 --memory 256M -r -o out pictures
rm -rf "$scratch/big" "$scratch/pictures"
make_textures "$scratch/mid" 40 2048
row "unpack 40 of 2048 x 2048, -j 8, new -o folder" unpack -j 8 -r -o out/new mid
row "unpack 40 of 2048 x 2048, -j 8 --memory 128M, new folder" unpack -j 8 --memory 128M -r -o out/new mid
rm -rf "$scratch/mid"

# A 26-byte BMP (a 12-byte core header) that claims 4096 x 5461 pixels, and
# a 1-bit PNG of 130 KB that claims 32767 x 32767 (every row the same zeros,
# deflated as far as deflate goes).
/usr/bin/python3 - "$scratch" <<'EOF'
import struct, sys, zlib
folder = sys.argv[1]
with open(folder + "/claim.tex$1$1.bmp", "wb") as f:
    f.write(b"BM" + struct.pack("<IHHI", 26, 0, 0, 26) + struct.pack("<IHHHH", 12, 4096, 5461, 1, 24))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
side = 32767
deflate = zlib.compressobj(9)
row = bytes((side + 7) // 8 + 1)
data = b"".join(deflate.compress(row) for _ in range(side)) + deflate.flush()
with open(folder + "/huge.tex$1$1.png", "wb") as f:
    f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 1, 0, 0, 0, 0))
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))
EOF
row "pack a 26-byte BMP claiming 4096 x 5461" pack 'claim.tex$1$1.bmp'
row "pack a 130 KB PNG claiming 32767 x 32767 (refused)" pack 'huge.tex$1$1.png' || true
row "info on that PNG (refused)" info 'huge.tex$1$1.png' || true

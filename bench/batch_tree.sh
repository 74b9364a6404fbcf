#!/usr/bin/env bash
# A whole game folder out and back: generates a tree of 1,000 files (textures
# of several sizes under any name, and other files: notes, binaries, pictures
# not named by the convention) in nested folders, then times
#
#   blokconv unpack -r -o work game/
#   blokconv pack -r -o game2 work/
#
# and checks that game2 holds a byte-identical copy of every texture of game
# and nothing else. Prints the median of the rounds (default 5), the peak
# memory of each run, and beside them `cp -r` of the tree, the floor for
# touching that many files. Uses build/bench/blokconv when it exists, else
# build/default/blokconv.
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
blokconv=build/bench/blokconv
[ -x "$blokconv" ] || blokconv=build/default/blokconv
[ -x "$blokconv" ] || { echo "build blokconv first (scripts/build.sh default)" >&2; exit 1; }
blokconv=$(realpath "$blokconv")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'EOF'
import os, random, struct
random.seed(13)
sizes = [(16, 16), (32, 32), (64, 64), (64, 32), (128, 128), (256, 256), (17, 9), (100, 3)]
folders = ["game"] + [f"game/area{a}" for a in range(8)] + [f"game/area{a}/sub{s}" for a in range(8) for s in range(3)]
textures = 0
for i in range(1000):
    folder = random.choice(folders)
    os.makedirs(folder, exist_ok=True)
    kind = random.random()
    if kind < 0.7:
        w, h = random.choice(sizes)
        name = f"t{i:04d}" + random.choice([".tex", ".tex", ".blk", ""])
        header = b"blok" + struct.pack("<iiiii", 0x00020000, w, h, random.randint(-2**31, 2**31 - 1), random.randint(-5, 5))
        # Bit 15 is not kept by a picture, so the generated words leave it clear.
        payload = bytes(b for word in random.choices(range(0x8000), k=w * h) for b in struct.pack("<H", word))
        data = header + payload
        textures += 1
    elif kind < 0.85:
        name = f"n{i:04d}.txt"
        data = b"notes about the level\n" * random.randint(1, 50)
    elif kind < 0.95:
        name = f"b{i:04d}.dat"
        data = random.randbytes(random.randint(0, 4096))
    else:
        name = f"p{i:04d}.bmp"
        data = b"BM" + random.randbytes(100)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
print(f"tree: 1000 files, {textures} textures, {sum(len(fs) for _, _, fs in os.walk('game'))} files found")
EOF

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
unpack_times=() pack_times=() unpack_peaks=() pack_peaks=() copy_times=()
for ((round = 0; round < rounds; round++)); do
  rm -rf work game2 copy
  /usr/bin/time -f '%e' -o copy.time cp -r game copy
  copy_times+=("$(cat copy.time)")
  /usr/bin/time -f '%e %M' -o unpack.time "$blokconv" unpack -r -q -o work game/
  /usr/bin/time -f '%e %M' -o pack.time "$blokconv" pack -r -q -o game2 work/
  read -r seconds peak < unpack.time
  unpack_times+=("$seconds") unpack_peaks+=("$peak")
  read -r seconds peak < pack.time
  pack_times+=("$seconds") pack_peaks+=("$peak")
done

# Every texture of game, and only those, is in game2 with the same bytes.
identical=0 differing=0
while IFS= read -r -d '' file; do
  if [ "$(head -c4 "$file")" = blok ]; then
    if cmp -s "$file" "game2/${file#game/}"; then identical=$((identical + 1)); else differing=$((differing + 1)); fi
  fi
done < <(find game -type f -print0)
written=$(find game2 -type f | wc -l)
pictures=$(find work -type f | wc -l)

echo "pictures written by unpack: $pictures; textures written by pack: $written"
echo "textures byte-identical: $identical, differing: $differing"
echo "unpack -r -o: $(printf '%s\n' "${unpack_times[@]}" | median) s, peak $(( $(printf '%s\n' "${unpack_peaks[@]}" | sort -n | tail -1) / 1024 )) MiB"
echo "pack -r -o:   $(printf '%s\n' "${pack_times[@]}" | median) s, peak $(( $(printf '%s\n' "${pack_peaks[@]}" | sort -n | tail -1) / 1024 )) MiB"
echo "cp -r game:   $(printf '%s\n' "${copy_times[@]}" | median) s"
[ "$differing" -eq 0 ] && [ "$written" -eq "$identical" ]

#!/usr/bin/env bash
# A whole game folder out and back: generates a tree of files (textures of
# several sizes under any name, and other files: notes, binaries, pictures
# not named by the convention) in nested folders, then times
#
#   blokconv unpack -r -o work game/
#   blokconv pack -r -o game2 work/
#
# at -j 1 (one file after the other) and at the default -j (one file per
# processor), and checks that game2 holds a byte-identical copy of every
# texture of game and nothing else, and that both runs wrote the same bytes.
# Prints the median of the rounds, the peak memory of each run, and beside
# them `cp -r` of the two trees, the floor for touching that many files, and
# the round trip's time as a multiple of it; and `cp -r work` followed by
# `sync -f` (syncfs), what writing the pictures to the disk costs at least.
#
#   bench/batch_tree.sh [ROUNDS] [FILES]
#
# ROUNDS defaults to 5, FILES to 1000 (about 700 textures of 16 x 16 to
# 256 x 256 pixels, 20 MB). A larger FILES takes only the small sizes, up to
# 64 x 64, so that 100000 files stay within about 200 MB a tree and a round
# within a minute or two. Uses $BLOKCONV, else build/bench/blokconv when it
# exists, else build/default/blokconv; BENCH_JOBS lists the runs ("1 default
# default-nosync" by default: -j 1, the default -j, and the default -j with
# --no-sync, which leaves out the sync of the outputs' file system at the
# end; "default" alone for a blokconv without -j).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-5}
count=${2:-1000}
blokconv=${BLOKCONV:-build/bench/blokconv}
[ -x "$blokconv" ] || blokconv=build/default/blokconv
[ -x "$blokconv" ] || { echo "build blokconv first (scripts/build.sh default)" >&2; exit 1; }
blokconv=$(realpath "$blokconv")
read -r -a runs <<<"${BENCH_JOBS:-1 default default-nosync}"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - "$count" <<'EOF'
import os, random, struct, sys
count = int(sys.argv[1])
random.seed(13)
sizes = [(16, 16), (32, 32), (64, 64), (64, 32), (128, 128), (256, 256), (17, 9), (100, 3)]
if count > 1000:
    sizes = [(w, h) for w, h in sizes if w * h <= 64 * 64]
folders = ["game"] + [f"game/area{a}" for a in range(8)] + [f"game/area{a}/sub{s}" for a in range(8) for s in range(3)]
for folder in folders:
    os.makedirs(folder, exist_ok=True)
# Bit 15 is not kept by a picture, so the generated words leave it clear.
clear_bit15 = bytes(b & 0x7F for b in range(256))
textures = 0
for i in range(count):
    folder = random.choice(folders)
    kind = random.random()
    if kind < 0.7:
        w, h = random.choice(sizes)
        name = f"t{i:06d}" + random.choice([".tex", ".tex", ".blk", ""])
        header = b"blok" + struct.pack("<iiiii", 0x00020000, w, h, random.randint(-2**31, 2**31 - 1), random.randint(-5, 5))
        payload = bytearray(random.randbytes(2 * w * h))
        payload[1::2] = payload[1::2].translate(clear_bit15)
        data = header + payload
        textures += 1
    elif kind < 0.85:
        name = f"n{i:06d}.txt"
        data = b"notes about the level\n" * random.randint(1, 50)
    elif kind < 0.95:
        name = f"b{i:06d}.dat"
        data = random.randbytes(random.randint(0, 4096))
    else:
        name = f"p{i:06d}.bmp"
        data = b"BM" + random.randbytes(100)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
print(f"tree: {count} files, {textures} textures, {sum(len(fs) for _, _, fs in os.walk('game'))} files found")
EOF
echo "game: $(du -sm game | cut -f1) MB; load before: $(cut -d' ' -f1-3 /proc/loadavg)"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
peak() { sort -n | tail -1 | awk '{ print int($1 / 1024) }'; }
# timed NAME COMMAND...: appends the time to NAME.times (to the millisecond:
# time(1) gives hundredths, a tenth of a run of 1000 files) and the peak
# memory to NAME.peaks.
timed() {
  local name=$1 start end
  shift
  # Each run starts with the earlier runs' files on disk, so that none pays
  # for writing back another's.
  sync
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$name.peak" "$@"
  end=$EPOCHREALTIME
  printf '%.3f\n' "$(echo "$end - $start" | bc -l)" >>"$name.times"
  cat "$name.peak" >>"$name.peaks"
}

status=0
"$blokconv" unpack -r -q -o work game/
for ((round = 0; round < rounds; round++)); do
  rm -rf copy copy2 copy3
  timed cp-game cp -r game copy
  timed cp-work cp -r work copy2
  timed cp-work-sync sh -c 'cp -r work copy3 && sync -f copy3'
  for run in "${runs[@]}"; do
    jobs=()
    [ "${run%-nosync}" = default ] || jobs=(-j "${run%-nosync}")
    [ "$run" = "${run%-nosync}" ] || jobs+=(--no-sync)
    rm -rf "work-$run" "game2-$run"
    timed "unpack-$run" "$blokconv" unpack -r -q "${jobs[@]}" -o "work-$run" game/
    timed "pack-$run" "$blokconv" pack -r -q "${jobs[@]}" -o "game2-$run" "work-$run/"
  done
done

# Every texture of game, and only those, is in each game2 with the same
# bytes; every run wrote the same pictures.
python3 - "${runs[@]}" <<'EOF2' || status=1
import filecmp, os, sys
runs = sys.argv[1:]
def files(top):
    return {os.path.relpath(os.path.join(d, f), top) for d, _, fs in os.walk(top) for f in fs}
def texture(path):
    with open(path, "rb") as f:
        return f.read(4) == b"blok"
textures = sorted(f for f in files("game") if texture(os.path.join("game", f)))
pictures = sorted(files(f"work-{runs[0]}"))
failed = False
for run in runs:
    written = files(f"game2-{run}")
    identical = sum(1 for f in textures if f in written and filecmp.cmp(f"game/{f}", f"game2-{run}/{f}", shallow=False))
    same_pictures = sorted(files(f"work-{run}")) == pictures and all(
        filecmp.cmp(f"work-{runs[0]}/{f}", f"work-{run}/{f}", shallow=False) for f in pictures)
    print(f"-j {run}: pictures {len(files(f'work-{run}'))}, textures written {len(written)}, "
          f"byte-identical {identical} of {len(textures)}, pictures as -j {runs[0]}: {same_pictures}")
    failed |= identical != len(textures) or len(written) != len(textures) or not same_pictures
sys.exit(1 if failed else 0)
EOF2

copy=$(echo "$(median <cp-game.times) + $(median <cp-work.times)" | bc -l)
echo "cp -r game: $(median <cp-game.times) s, cp -r work: $(median <cp-work.times) s," \
  "cp -r work then sync -f: $(median <cp-work-sync.times) s"
for run in "${runs[@]}"; do
  unpack=$(median <"unpack-$run.times") pack=$(median <"pack-$run.times")
  printf -- '-j %-7s unpack %s s (peak %s MiB), pack %s s (peak %s MiB): round trip %.2f x cp -r\n' "$run" \
    "$unpack" "$(peak <"unpack-$run.peaks")" "$pack" "$(peak <"pack-$run.peaks")" \
    "$(echo "($unpack + $pack) / $copy" | bc -l)"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
exit "$status"

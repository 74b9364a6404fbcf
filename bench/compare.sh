#!/usr/bin/env bash
# Whole-process comparison: blokconv against the Pillow + numpy script
# (bench/pillow_blok.py) doing the same job, against cp of the output's size,
# the floor for moving the bytes, and against blok_floor (bench/BlokFloor.cpp),
# the least work any converter built like blokconv does: one read into a new
# buffer, a plain loop into a second one, one write. Wall time is the median
# of several rounds after a warm-up round, so that inputs, programs and
# libraries are in the page cache, each run writing its outputs to new names.
# Within a round the programs of a job run in turn, so that a slow spell of
# the machine (frequent on virtual machines) weighs on all of them alike and
# the ratios stay fair. Peak memory is the largest "Maximum resident set size"
# that /usr/bin/time reports over the rounds.
#
#   bench/compare.sh            # uses build/bench/blokconv, else build/default/blokconv
#   BLOKCONV=path/to/blokconv BLOK_FLOOR=path/to/blok_floor RUNS=7 EACH_RUNS=1 bench/compare.sh
#
# blok_floor is looked for in bench/ next to blokconv (the bench preset builds
# both); without it the floor columns read "-".
#
# RUNS is the number of timed rounds per job (default 7), EACH_RUNS that of the
# slow job that starts the script once per file of the batch (default 1; each
# run starts Python 200 times). The whole run takes about a minute.
#
# This is a measurement, not a test: it exits 0 whatever the figures are and
# marks each target that a figure misses with "MISSED".
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
python=/usr/bin/python3
script=$root/bench/pillow_blok.py
runs=${RUNS:-7}
each_runs=${EACH_RUNS:-1}
batch=200

die() { echo "compare.sh: $*" >&2; exit 1; }

blokconv_built=${BLOKCONV:-}
if [[ -z $blokconv_built ]]; then
  for candidate in "$root/build/bench/blokconv" "$root/build/default/blokconv"; do
    if [[ -x $candidate ]]; then blokconv_built=$candidate; break; fi
  done
fi
[[ -n $blokconv_built && -x $blokconv_built ]] ||
  die "no blokconv; build it with: cmake --preset bench && cmake --build --preset bench"
[[ -x /usr/bin/time ]] || die "/usr/bin/time is missing (Debian package time; scripts/setup.sh installs it)"
"$python" -c 'import numpy, PIL' 2>/dev/null ||
  die "$python lacks Pillow or numpy (Debian packages python3-pil python3-numpy; scripts/setup.sh installs them)"

work=$(mktemp -d "${TMPDIR:-/tmp}/blok-compare.XXXXXX")
trap 'rm -rf "$work"' EXIT
# A copy, so that a rebuild during the run does not change the program measured.
blokconv=$work/blokconv
cp "$blokconv_built" "$blokconv"
floor_built=${BLOK_FLOOR:-$(dirname "$blokconv_built")/bench/blok_floor}
floor=
if [[ -x $floor_built ]]; then
  floor=$work/blok_floor
  cp "$floor_built" "$floor"
fi

# --- the machine -------------------------------------------------------------

cpu=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
ram=$(awk '/^MemTotal/ { printf "%.1f GiB", $2 / 1048576 }' /proc/meminfo)
versions=$("$python" -c 'import numpy, PIL, sys; print(f"Python {sys.version.split()[0]}, Pillow {PIL.__version__}, numpy {numpy.__version__}")')
echo "Machine:  $(nproc) CPUs, $cpu, $ram RAM, $(uname -sr)"
echo "blokconv: $blokconv_built ($(stat -c %y "$blokconv_built" | cut -d. -f1))"
echo "floor:    ${floor:+$floor_built}${floor:-none (build it with: cmake --preset bench && cmake --build --preset bench)}"
echo "Yardstick: $versions"
echo "Runs:     median of $runs rounds after a warm-up round; per-file Pillow batch: $each_runs run(s)"
echo

# --- inputs ------------------------------------------------------------------

# Deterministic textures of random pixel words (bit 15 included, which both
# programs ignore), Param1 7 and Param2 -2, one copy per program.
mkdir -p "$work/blok" "$work/pillow" "$work/floor"
"$python" - "$work/blok" "$batch" <<'EOF'
import struct, sys
import numpy as np
folder, batch = sys.argv[1], int(sys.argv[2])
rng = np.random.default_rng(20240101)
def texture(name, width, height):
    with open(f"{folder}/{name}", "wb") as file:
        file.write(struct.pack("<4s5i", b"blok", 0x00020000, width, height, 7, -2))
        file.write(rng.integers(0, 1 << 16, width * height, dtype=np.uint16).astype("<u2").tobytes())
texture("big.tex", 4096, 4096)
texture("mid.tex", 1024, 1024)
for i in range(batch):
    texture(f"s{i:03}.tex", 64, 64)
EOF
cp "$work"/blok/*.tex "$work/pillow/"
cp "$work/blok/big.tex" "$work/blok/mid.tex" "$work/floor/"

small_tex=() small_bmp=()
for ((i = 0; i < batch; i++)); do
  printf -v name 's%03d.tex' "$i"
  small_tex+=("$name")
  small_bmp+=("$name\$7\$-2.bmp")
done

# --- measuring ---------------------------------------------------------------

# Every run writes its outputs afresh: the files named in `fresh` are removed
# before each run, outside the timed span. Replacing an existing file costs
# far more than the bytes (ext4 flushes a file renamed or truncated over an
# old one, and frees the old one's blocks), and would blur the comparison.
fresh=()
remove_fresh() { if ((${#fresh[@]})); then rm -f -- "${fresh[@]}"; fi; }

# Each contender's wall times and largest peak resident set size (KiB) in the
# current job, by name.
declare -A times peaks

# run_turn ROUND NAME FOLDER COMMAND...: removes the `fresh` files, then runs
# the command once in FOLDER. Round 0 is the warm-up and is not recorded.
run_turn() {
  local round=$1 name=$2 folder=$3 t0 t1 rss
  shift 3
  cd "$folder"
  remove_fresh
  t0=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null || die "failed: $*"
  t1=$EPOCHREALTIME
  if ((round == 0)); then return; fi
  times[$name]+=" $(elapsed "$t0" "$t1")"
  rss=$(tail -n 1 "$work/rss")
  if ((rss > ${peaks[$name]:-0})); then peaks[$name]=$rss; fi
}

# report NAME LABEL: sets `seconds` (median wall time) and `kib` (largest
# peak) of a contender of the current job, and shows them.
report() {
  # shellcheck disable=SC2086 # the times are one word each
  seconds=$(median ${times[$1]})
  kib=${peaks[$1]}
  show "$2" "$seconds" "$kib"
}

new_job() { times=() peaks=(); }

# measure_each RUNS OPERATION FILE...: the Pillow script started once for each
# file, as a shell loop over the files would. No warm-up run: the one-process
# runs before it have put everything in the page cache.
measure_each() {
  local count=$1 operation=$2 i t0 t1 rss file
  shift 2
  local times=()
  kib=0
  for ((i = 0; i < count; i++)); do
    remove_fresh
    t0=$EPOCHREALTIME
    for file in "$@"; do
      /usr/bin/time -f '%M' -o "$work/rss" "$python" "$script" "$operation" "$file" >/dev/null ||
        die "failed: pillow_blok.py $operation $file"
      rss=$(tail -n 1 "$work/rss")
      if ((rss > kib)); then kib=$rss; fi
    done
    t1=$EPOCHREALTIME
    times+=("$(elapsed "$t0" "$t1")")
  done
  seconds=$(median "${times[@]}")
}

elapsed() {  # start end, from $EPOCHREALTIME
  awk -v a="$1" -v b="$2" 'BEGIN { printf "%.6f", b - a }'
}

median() {
  printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'
}

show() {  # label seconds kib
  awk -v l="$1" -v s="$2" -v k="$3" 'BEGIN { printf "  %-40s %9.4f s %9.1f MiB\n", l, s, k / 1024 }'
}

# blokconv's outputs against another program's (its folder under $work), byte
# for byte.
checks=()
compare_outputs() {  # label folder file...
  local label=$1 folder=$2 file
  shift 2
  for file in "$@"; do
    if ! cmp -s "$work/blok/$file" "$work/$folder/$file"; then
      checks+=("$label: $folder output DIFFERS, first at $file")
      return
    fi
  done
  checks+=("$label: $folder output identical")
}

# One row per comparison, fields separated by "|": job, pixels of its largest
# picture, blokconv s, blokconv KiB, Pillow s, Pillow KiB, cp s, blok_floor s
# (- when not measured), the least Pillow/blokconv ratio asked for (- for
# none), the largest blokconv/cp ratio allowed (- for none).
rows=()

# single_job OPERATION LABEL PIXELS INPUT OUTPUT SPEED_TARGET CP_TARGET
single_job() {
  local operation=$1 label=$2 pixels=$3 input=$4 output=$5 speed_target=$6 cp_target=$7
  local b_s b_k p_s p_k f_s=- round
  echo "$operation $label:"
  new_job
  for ((round = 0; round <= runs; round++)); do
    fresh=("$output")
    run_turn "$round" blokconv "$work/blok" "$blokconv" "$operation" "$input"
    run_turn "$round" pillow "$work/pillow" "$python" "$script" "$operation" "$input"
    if [[ -n $floor ]]; then run_turn "$round" floor "$work/floor" "$floor" "$operation" "$input"; fi
    fresh=(copy-of-output)
    run_turn "$round" cp "$work/blok" cp "$output" copy-of-output
  done
  cd "$work/blok"
  report blokconv "blokconv"
  b_s=$seconds b_k=$kib
  report pillow "pillow_blok.py"
  p_s=$seconds p_k=$kib
  if [[ -n $floor ]]; then
    report floor "blok_floor"
    f_s=$seconds
  fi
  report cp "cp $(stat -c %s "$output") bytes to a new name"
  rm -f copy-of-output
  compare_outputs "$operation $label" pillow "$output"
  if [[ -n $floor ]]; then compare_outputs "$operation $label" floor "$output"; fi
  rows+=("$operation $label|$pixels|$b_s|$b_k|$p_s|$p_k|$seconds|$f_s|$speed_target|$cp_target")
}

# batch_job OPERATION LABEL INPUTS-ARRAY OUTPUTS-ARRAY
batch_job() {
  local operation=$1 label=$2
  local -n inputs=$3 outputs=$4
  local b_s b_k p_s p_k e_s e_k round
  echo "$operation $label:"
  new_job
  mkdir -p "$work/blok/copies"
  for ((round = 0; round <= runs; round++)); do
    fresh=("${outputs[@]}")
    run_turn "$round" blokconv "$work/blok" "$blokconv" "$operation" "${inputs[@]}"
    run_turn "$round" pillow "$work/pillow" "$python" "$script" "$operation" "${inputs[@]}"
    fresh=("${outputs[@]/#/copies/}")
    run_turn "$round" cp "$work/blok" cp "${outputs[@]}" copies/
  done
  report blokconv "blokconv, one process"
  b_s=$seconds b_k=$kib
  report pillow "pillow_blok.py, one process"
  p_s=$seconds p_k=$kib
  cd "$work/pillow"
  fresh=("${outputs[@]}")
  measure_each "$each_runs" "$operation" "${inputs[@]}"
  e_s=$seconds e_k=$kib
  show "pillow_blok.py, once per file" "$e_s" "$e_k"
  cd "$work/blok"
  report cp "cp of the ${#outputs[@]} outputs to new names"
  rm -rf copies
  compare_outputs "$operation $label" pillow "${outputs[@]}"
  rows+=("$operation $label, Pillow per file|4096|$b_s|$b_k|$e_s|$e_k|$seconds|-|10|-")
  rows+=("$operation $label, Pillow one process|4096|$b_s|$b_k|$p_s|$p_k|$seconds|-|3|-")
}

bmp_of() { echo "$1\$7\$-2.bmp"; }

single_job unpack "4096 x 4096" $((4096 * 4096)) big.tex "$(bmp_of big.tex)" 10 2.5
single_job pack "4096 x 4096" $((4096 * 4096)) "$(bmp_of big.tex)" big.tex 10 2.5
single_job unpack "1024 x 1024" $((1024 * 1024)) mid.tex "$(bmp_of mid.tex)" - -
single_job pack "1024 x 1024" $((1024 * 1024)) "$(bmp_of mid.tex)" mid.tex - -
batch_job unpack "$batch x 64 x 64" small_tex small_bmp
batch_job pack "$batch x 64 x 64" small_bmp small_tex

# --- the table ---------------------------------------------------------------

echo
printf '%s\n' "${checks[@]}"
echo
echo "Targets: Pillow/blokconv at least the speed target; blokconv/cp at most the cp target;"
echo "blokconv's peak memory at most 5 bytes per pixel of the largest picture + 10 MiB."
echo "floor / cp is what reading into memory, converting there and writing out costs over"
echo "moving the bytes: where it exceeds the cp target, no tuning of blokconv meets that target."
echo
printf '%s\n' "${rows[@]}" | awk -F'|' '
  function mib(k) { return k / 1024 }
  BEGIN {
    print "| job | blokconv s | Pillow s | Pillow / blokconv | cp s | blokconv / cp | floor s | blokconv / floor | floor / cp | blokconv MiB | Pillow MiB | limit MiB | targets |"
    print "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|"
  }
  {
    job = $1; pixels = $2; bs = $3; bk = $4; ps = $5; pk = $6; cs = $7; fs = $8; speed = $9; cpmax = $10
    faster = ps / bs; tocp = bs / cs; limit = pixels * 5 / 1048576 + 10
    verdict = ""
    if (speed != "-" && faster < speed) verdict = verdict sprintf("MISSED speed (< %sx); ", speed)
    if (cpmax != "-" && tocp > cpmax) verdict = verdict sprintf("MISSED cp (> %sx); ", cpmax)
    if (mib(bk) > limit) verdict = verdict "MISSED memory; "
    if (verdict == "") verdict = "ok"; else { sub(/; $/, "", verdict); missed = 1 }
    if (fs == "-") floorcols = "- | - | -"
    else floorcols = sprintf("%.4f | %.2fx | %.2fx", fs, bs / fs, fs / cs)
    printf "| %s | %.4f | %.4f | %.1fx | %.4f | %.2fx | %s | %.1f | %.1f | %.1f | %s |\n",
      job, bs, ps, faster, cs, tocp, floorcols, mib(bk), mib(pk), limit, verdict
  }
  END { print ""; print (missed ? "Some targets MISSED (see the last column)." : "Every target met.") }'
exit 0

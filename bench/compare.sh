#!/usr/bin/env bash
# Whole-process comparison: blokconv against the Pillow + numpy script
# (bench/pillow_blok.py) doing the same job, against cp of the output's size,
# the floor for moving the bytes, and against blok_floor (bench/BlokFloor.cpp),
# the least work any converter built like blokconv does: one read into a new
# buffer, a plain loop into a second one, one write.
#
# hyperfine times the runs. Each job is one hyperfine call over a parameter
# "round" (0 to RUNS) with one run per command and round: hyperfine runs the
# commands of a round in turn before the next round starts, so that a slow
# spell of the machine (frequent on virtual machines) weighs on all of them
# alike and the ratios stay fair. Round 0 is the warm-up that puts inputs,
# programs and libraries in the page cache; each figure is the median of the
# other rounds. Before each run, its outputs are removed (outside the timed
# span), so every run writes new files: replacing an existing file costs far
# more than its bytes (ext4 flushes a file renamed or truncated over an old
# one) and would blur the comparison. hyperfine does not measure memory: peak
# memory is the "Maximum resident set size" that /usr/bin/time reports for one
# more run of each program.
#
#   bench/compare.sh            # uses build/bench/blokconv, else build/default/blokconv
#   BLOKCONV=path/to/blokconv BLOK_FLOOR=path/to/blok_floor RUNS=7 EACH_RUNS=1 bench/compare.sh
#
# blok_floor is looked for in bench/ next to blokconv (the bench preset builds
# both); without it the floor columns stay empty.
#
# RUNS is the number of timed rounds per job (default 7), EACH_RUNS that of the
# slow job that starts the script once per file of the batch (default 1; each
# run starts Python 200 times). The whole run takes about a minute. The JSON
# that hyperfine exported is kept when KEEP_JSON names a folder.
#
# This is a measurement, not a test: it exits 0 whatever the figures are and
# lists each target that a figure misses.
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
  die "no blokconv; build it with: cmake --workflow --preset bench"
command -v hyperfine >/dev/null || die "hyperfine is missing (Debian package hyperfine; scripts/setup.sh installs it)"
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
if [[ -n $floor ]]; then
  echo "floor:    $floor_built"
else
  echo "floor:    none (build it with: cmake --workflow --preset bench)"
fi
echo "Yardstick: $versions; $(hyperfine --version)"
echo "Runs:     median of $runs rounds after a warm-up round; per-file Pillow batch: $each_runs run(s)"
echo

# --- inputs ------------------------------------------------------------------

# Deterministic textures of random pixel words (bit 15 included, which both
# programs ignore), Param1 7 and Param2 -2, one copy per program. Every
# command runs in $work and names its files by folder, one folder per program.
mkdir -p "$work/blok" "$work/pillow" "$work/floor" "$work/copies" "$work/json"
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
cd "$work"

small_tex=() small_bmp=()
for ((i = 0; i < batch; i++)); do
  printf -v name 's%03d.tex' "$i"
  small_tex+=("$name")
  small_bmp+=("$name\$7\$-2.bmp")
done

# --- measuring ---------------------------------------------------------------

# quote WORD...: the words as one command line that hyperfine (which starts
# commands without a shell) splits back into the same words.
quote() {
  local word line=
  for word in "$@"; do line+=" '${word//\'/\'\\\'\'}'"; done
  echo "${line# }"
}

# paths_in FOLDER FILE...: the files' paths in FOLDER.
paths_in() { local folder=$1; shift; printf "$folder/%s\n" "$@"; }

# The contenders of the current job, added by `contender NAME FRESH COMMAND...`:
# its name, the files its runs write (removed before each run) and its command.
names=() fresh=() commands=()
new_job() { names=() fresh=() commands=(); }
contender() {
  names+=("$1")
  fresh+=("$2")
  shift 2
  commands+=("$(quote "$@")")
}

# A line per job for the report: operation and label, pixels of its largest
# picture, least Pillow/blokconv ratio asked for, largest blokconv/cp ratio
# allowed (- for none), its hyperfine JSON files, then NAME=KIB peaks.
jobs=$work/jobs.tsv
: >"$jobs"

# time_job FILE: one hyperfine call over the rounds for the contenders of the
# current job, exported to FILE.
time_job() {
  local round i arguments=()
  for ((round = 0; round <= runs; round++)); do
    for i in "${!names[@]}"; do
      arguments+=(--command-name "${names[i]}" --prepare "rm -f -- ${fresh[i]}")
    done
  done
  hyperfine --shell=none --style=none --runs 1 --parameter-list round "$(seq -s, 0 "$runs")" \
    --export-json "$1" "${arguments[@]}" "${commands[@]}" >"$work/hyperfine.log" 2>&1 ||
    { cat "$work/hyperfine.log" >&2; die "hyperfine failed"; }
}

# sample_peaks: one more run of each contender of the current job under
# /usr/bin/time; adds NAME=KIB for each to `peaks`.
peaks=
sample_peaks() {
  local i command
  for i in "${!names[@]}"; do
    eval "rm -f -- ${fresh[i]}"
    eval "command=(${commands[i]})"
    /usr/bin/time -f '%M' -o "$work/rss" "${command[@]}" >/dev/null || die "failed: ${commands[i]}"
    peaks+=" ${names[i]}=$(tail -n 1 "$work/rss")"
  done
}

# blokconv's outputs against another program's (its folder), byte for byte.
checks=$work/checks.txt
: >"$checks"
compare_outputs() {  # label folder file...
  local label=$1 folder=$2 file
  shift 2
  for file in "$@"; do
    if ! cmp -s "blok/$file" "$folder/$file"; then
      echo "$label: $folder output DIFFERS, first at $file" >>"$checks"
      return
    fi
  done
  echo "$label: $folder output identical" >>"$checks"
}

# single_job OPERATION LABEL PIXELS INPUT OUTPUT SPEED_TARGET CP_TARGET
single_job() {
  local operation=$1 label=$2 pixels=$3 input=$4 output=$5 speed_target=$6 cp_target=$7
  local json=json/$operation-$pixels.json
  echo "$operation $label"
  new_job
  contender blokconv "$(quote "blok/$output")" "$blokconv" "$operation" "blok/$input"
  contender pillow "$(quote "pillow/$output")" "$python" "$script" "$operation" "pillow/$input"
  if [[ -n $floor ]]; then
    contender floor "$(quote "floor/$output")" "$floor" "$operation" "floor/$input"
  fi
  contender cp copies/output cp "blok/$output" copies/output
  time_job "$json"
  peaks=
  sample_peaks
  printf '%s\t%s\t%s\t%s\t%s\t-\t%s\n' "$operation $label" "$pixels" "$speed_target" "$cp_target" \
    "$json" "$peaks" >>"$jobs"
  compare_outputs "$operation $label" pillow "$output"
  if [[ -n $floor ]]; then compare_outputs "$operation $label" floor "$output"; fi
}

# batch_job OPERATION LABEL INPUTS-ARRAY OUTPUTS-ARRAY
batch_job() {
  local operation=$1 label=$2
  local -n inputs=$3 outputs=$4
  local json=json/$operation-batch.json each_json=json/$operation-batch-each.json
  local blok_outputs pillow_outputs
  blok_outputs=$(quote $(paths_in blok "${outputs[@]}"))
  pillow_outputs=$(quote $(paths_in pillow "${outputs[@]}"))
  echo "$operation $label"
  new_job
  contender blokconv "$blok_outputs" "$blokconv" "$operation" $(paths_in blok "${inputs[@]}")
  contender pillow "$pillow_outputs" "$python" "$script" "$operation" $(paths_in pillow "${inputs[@]}")
  contender cp "$(quote $(paths_in copies "${outputs[@]}"))" cp $(paths_in blok "${outputs[@]}") copies/
  time_job "$json"
  peaks=
  sample_peaks
  # The script started once for each file, as a shell loop over the files
  # would. No warm-up: the rounds before have put everything in the page cache.
  # Its peak is that of one file: the files are all of one size.
  hyperfine --shell=none --style=none --runs "$each_runs" --command-name each \
    --prepare "rm -f -- $pillow_outputs" --export-json "$each_json" \
    "$(quote bash -c 'for file in "${@:3}"; do "$1" "$2" '"$operation"' "$file"; done' _ \
      "$python" "$script" $(paths_in pillow "${inputs[@]}"))" >"$work/hyperfine.log" 2>&1 ||
    { cat "$work/hyperfine.log" >&2; die "hyperfine failed"; }
  new_job
  contender each "$(quote "pillow/${outputs[0]}")" "$python" "$script" "$operation" "pillow/${inputs[0]}"
  sample_peaks
  printf '%s\t4096\t-\t-\t%s\t%s\t%s\n' "$operation $label" "$json" "$each_json" "$peaks" >>"$jobs"
  compare_outputs "$operation $label" pillow "${outputs[@]}"
}

bmp_of() { echo "$1\$7\$-2.bmp"; }

single_job unpack "4096 x 4096" $((4096 * 4096)) big.tex "$(bmp_of big.tex)" 10 2.5
single_job pack "4096 x 4096" $((4096 * 4096)) "$(bmp_of big.tex)" big.tex 10 2.5
single_job unpack "1024 x 1024" $((1024 * 1024)) mid.tex "$(bmp_of mid.tex)" - -
single_job pack "1024 x 1024" $((1024 * 1024)) "$(bmp_of mid.tex)" mid.tex - -
batch_job unpack "$batch x 64 x 64" small_tex small_bmp
batch_job pack "$batch x 64 x 64" small_bmp small_tex

if [[ -n ${KEEP_JSON:-} ]]; then
  mkdir -p "$KEEP_JSON"
  cp json/*.json "$KEEP_JSON"/
fi

# --- the report --------------------------------------------------------------

echo
cat "$checks"
echo
"$python" - "$jobs" <<'EOF'
import json, statistics, sys

def medians(path):
    """Median wall time of each command over the timed rounds (round 0 is the warm-up)."""
    times = {}
    for result in json.load(open(path))["results"]:
        if (result.get("parameters") or {}).get("round", "1") != "0":
            times.setdefault(result["command"], []).extend(result["times"])
    return {name: statistics.median(values) for name, values in times.items()}

def mib(kib):
    return kib / 1024

rows, missed = [], []
for line in open(sys.argv[1]):
    job, pixels, speed, cp_max, path, each_path, peaks = line.rstrip("\n").split("\t")
    seconds = medians(path)
    if each_path != "-":
        seconds |= medians(each_path)
    kib = {name: int(value) for name, value in (p.split("=") for p in peaks.split())}
    print(f"{job}:")
    for name, label in (("blokconv", "blokconv"), ("pillow", "pillow_blok.py"),
                        ("each", "pillow_blok.py, once per file"), ("floor", "blok_floor"),
                        ("cp", "cp of the outputs to new names")):
        if name in seconds:
            print(f"  {label:<40} {seconds[name]:9.4f} s {mib(kib[name]):9.1f} MiB")
    limit = int(pixels) * 5 / 1048576 + 10
    blok, cp = seconds["blokconv"], seconds["cp"]
    floor = seconds.get("floor")
    floor_cells = [f"{blok / floor:.2f}x", f"{floor / cp:.2f}x"] if floor else ["", ""]
    if mib(kib["blokconv"]) > limit:
        missed.append(f"{job}: blokconv peak {mib(kib['blokconv']):.0f} MiB over {limit:.0f} MiB")
    if cp_max != "-" and blok / cp > float(cp_max):
        missed.append(f"{job}: blokconv / cp {blok / cp:.1f}x over {cp_max}x")
    variants = [("script per file", "each", "10"), ("script once", "pillow", "3")] \
        if each_path != "-" else [(None, "pillow", speed)]
    for suffix, yardstick, target in variants:
        ratio = seconds[yardstick] / blok
        if target != "-" and ratio < float(target):
            missed.append(f"{job}{', ' + suffix if suffix else ''}: Pillow / blokconv {ratio:.1f}x under {target}x")
        rows.append([f"{job}, {suffix}" if suffix else job, f"{blok:.3f} s", f"{ratio:.0f}x" if ratio >= 100 else f"{ratio:.1f}x",
                     f"{target}x" if target != "-" else "", f"{blok / cp:.1f}x",
                     f"{cp_max}x" if cp_max != "-" else "", *floor_cells,
                     f"{mib(kib['blokconv']):.0f} MiB", f"{limit:.0f} MiB"])

print()
print("Targets: Pillow/blokconv at least the speed target; blokconv/cp at most the cp target;")
print("blokconv's peak memory at most 5 bytes per pixel of the largest picture + 10 MiB.")
print("floor / cp is what reading into memory, converting there and writing out costs over")
print("moving the bytes: where it exceeds the cp target, no tuning of blokconv meets that target.")
print()
print("| job | blokconv | Pillow / blokconv | target | blokconv / cp | target | blokconv / floor | floor / cp | blokconv peak | limit |")
print("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
for row in rows:
    print("| " + " | ".join(row) + " |")
print()
print("\n".join(f"MISSED {m}" for m in missed) if missed else "Every target met.")
EOF
exit 0

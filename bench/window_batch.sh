#!/usr/bin/env bash
# The desktop program's batches against blokconv's: textures of 64 x 64
# unpacked, and the pictures packed back, by a window driven offscreen
# (blok_window_batch, built with the GUI tests) and by blokconv, for batches
# of 250, 1,000 and 2,000 files.
#
#   bench/window_batch.sh              # build/default, median of 5 rounds
#   BUILD=build/other RUNS=3 SIZES="250 1000" QPA=xcb bench/window_batch.sh
#
# The window's figure is the time from pressing Open in the dialog, the folder
# listed and every file selected, to the end of the batch. blokconv's is its
# whole process. Each run writes its outputs to names that do not exist yet
# (the outputs of the run before are removed first): replacing files costs
# the file system far more than the bytes, whoever writes them. The target is
# at most 1.5x blokconv's time plus 0.5 s; the last column gives the window's
# time per file, which stays flat when the cost is linear in the file count.
#
# This is a measurement, not a test: it exits 0 whatever the figures are and
# marks each target missed with "MISSED".
set -euo pipefail
export LC_ALL=C

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${BUILD:-$root/build/default}
runs=${RUNS:-5}
sizes=${SIZES:-250 1000 2000}
export QT_QPA_PLATFORM=${QPA:-offscreen}

die() { echo "window_batch.sh: $*" >&2; exit 1; }
window=$build/tests/ui/blok_window_batch
blokconv=$build/blokconv
[[ -x $window && -x $blokconv ]] ||
  die "no $window or $blokconv; build them with: cmake --preset default && cmake --build --preset default"

work=$(mktemp -d "${TMPDIR:-/tmp}/blok-window.XXXXXX")
trap 'rm -rf "$work"' EXIT

# make_textures FOLDER COUNT: textures of 64 x 64 random pixel words.
make_textures() {
  mkdir -p "$1"
  /usr/bin/python3 - "$1" "$2" <<'PY'
import os, struct, sys
folder, count = sys.argv[1], int(sys.argv[2])
payload = os.urandom(64 * 64 * 2)
for i in range(count):
    with open(f"{folder}/s{i:04}.tex", "wb") as file:
        file.write(struct.pack("<4s5i", b"blok", 0x00020000, 64, 64, 7, -2) + payload)
PY
}

elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }
median() { printf '%s\n' "$@" | sort -g | awk '{ t[NR] = $1 } END { print t[int((NR + 1) / 2)] }'; }

# blokconv_run FOLDER OPERATION PATTERN: seconds of one blokconv process over
# the files of FOLDER matching PATTERN.
blokconv_run() {
  local t0 t1
  cd "$1"
  t0=$EPOCHREALTIME
  # shellcheck disable=SC2086 # the pattern is meant to expand
  "$blokconv" "$2" $3 >/dev/null 2>&1
  t1=$EPOCHREALTIME
  cd - >/dev/null
  elapsed "$t0" "$t1"
}

# window_run FOLDER OPERATION COUNT: seconds of the window's batch.
window_run() {
  local line
  line=$("$window" "$2" "$1" 2>/dev/null) || die "the window's $2 batch failed: $line"
  [[ $line == *" files $3 lines $3 "* ]] || die "the window's $2 batch did not handle $3 files: $line"
  awk '{ for (i = 1; i < NF; i++) if ($i == "batch") print $(i + 1) }' <<<"$line"
}

echo "Machine: $(nproc) CPUs, $(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo), $(uname -sr)"
echo "Window:  $window (QT_QPA_PLATFORM=$QT_QPA_PLATFORM); median of $runs rounds after a warm-up round"
echo
printf '| %-22s | %9s | %9s | %9s | %8s | %12s |\n' "job" "blokconv" "window" "target" "" "window/file"
printf '|%s|%s|%s|%s|%s|%s|\n' "------------------------" "----------:" "----------:" "----------:" "----------" "-------------:"
for count in $sizes; do
  folder=$work/n$count
  rm -rf "$folder"
  make_textures "$folder" "$count"
  declare -A times=()
  for ((round = 0; round <= runs; round++)); do
    rm -f "$folder"/*.bmp
    t=$(blokconv_run "$folder" unpack '*.tex')
    ((round == 0)) || times[unpack_cli]+=" $t"
    rm -f "$folder"/*.bmp
    t=$(window_run "$folder" unpack "$count")
    ((round == 0)) || times[unpack_window]+=" $t"
    rm -f "$folder"/*.tex.tmp* "$folder"/*.tex
    t=$(blokconv_run "$folder" pack '*.bmp')
    ((round == 0)) || times[pack_cli]+=" $t"
    rm -f "$folder"/*.tex
    t=$(window_run "$folder" pack "$count")
    ((round == 0)) || times[pack_window]+=" $t"
    # Textures back for the next round's unpack.
    rm -f "$folder"/*.tex
    "$blokconv" pack "$folder"/*.bmp >/dev/null 2>&1
  done
  for job in unpack pack; do
    # shellcheck disable=SC2086 # the times are one word each
    cli=$(median ${times[${job}_cli]})
    # shellcheck disable=SC2086
    win=$(median ${times[${job}_window]})
    awk -v job="$job $count x 64 x 64" -v c="$cli" -v w="$win" -v n="$count" 'BEGIN {
      target = 1.5 * c + 0.5
      printf "| %-22s | %7.3f s | %7.3f s | %7.3f s | %-8s | %9.2f ms |\n", job, c, w, target, (w <= target ? "met" : "MISSED"), 1000 * w / n
    }'
  done
  unset times
done

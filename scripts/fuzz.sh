#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time.
#
#   scripts/fuzz.sh [seconds] [target...]
#
# seconds: time per target (default 60); targets: FuzzBmp, FuzzPng,
# FuzzTexture, FuzzPictureName (default all four, one after another). Each target starts
# from its seed corpus in tests/data/fuzz/<name>/, copied to build/fuzz/corpus/
# so that the inputs a run finds are kept there and the seeds stay untouched;
# its output goes to build/fuzz-logs/<target>.log.
# A crash, a leak, a hang or an allocation over the memory limit stops the
# target; its input lands in build/fuzz/findings/<target>/ and the script
# exits with status 1 once every target has run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
targets=("$@")
((${#targets[@]})) || targets=(FuzzBmp FuzzPng FuzzTexture FuzzPictureName)

# libspng compiled from Debian's source, instrumented like our own code.
BLOK_SPNG_SOURCE=$(scripts/fetch-debian-source.sh libspng)
export BLOK_SPNG_SOURCE

mkdir -p build
if ! cmake --workflow --preset fuzz >build/fuzz-build.log 2>&1; then
  cat build/fuzz-build.log >&2
  exit 1
fi

declare -A seeds=([FuzzBmp]=bmp [FuzzPng]=png [FuzzTexture]=texture [FuzzPictureName]=picture-name)
# Room for headers, a colour table and a few rows (a PNG's chunks and some
# deflate data); a texture of a few hundred pixels; a long file name.
declare -A max_len=([FuzzBmp]=8192 [FuzzPng]=8192 [FuzzTexture]=1024 [FuzzPictureName]=128)

failed=()
for target in "${targets[@]}"; do
  [[ -n ${seeds[$target]:-} ]] || { echo "unknown fuzz target: $target" >&2; exit 2; }
  corpus=build/fuzz/corpus/$target
  findings=build/fuzz/findings/$target
  mkdir -p "$corpus" "$findings" build/fuzz-logs
  cp -n tests/data/fuzz/"${seeds[$target]}"/* "$corpus"/
  log=build/fuzz-logs/$target.log
  echo "== $target: ${seconds} s, log in $log"
  status=0
  build/fuzz/fuzz/"$target" "$corpus" \
    -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="${max_len[$target]}" -use_value_profile=1 -print_final_stats=1 \
    -artifact_prefix="$findings"/ >"$log" 2>&1 || status=$?
  if ((status)); then
    failed+=("$target")
    tail -n 60 "$log"
  else
    awk '/^(Done|stat::number_of_executed_units)/' "$log"
  fi
done

if ((${#failed[@]})); then
  echo "Findings in: ${failed[*]} (inputs under build/fuzz/findings/)" >&2
  exit 1
fi

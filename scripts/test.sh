#!/usr/bin/env bash
# Installs what is missing, then runs every test three ways: the normal build
# with its full suite; the same suite built with AddressSanitizer and
# UndefinedBehaviorSanitizer, where any report fails the test; and a short run
# of each fuzz target from its seed corpus (seconds per target: the first
# argument, default 20).
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${1:-20}

scripts/setup.sh

echo "== Tests"
scripts/build.sh default
ctest --preset default -j"$(nproc)"

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
scripts/build.sh sanitize
ctest --preset sanitize -j"$(nproc)"

scripts/test-cross.sh

echo "== Fuzzing, ${fuzz_seconds} s per target"
scripts/fuzz.sh "$fuzz_seconds"

#!/usr/bin/env bash
# Installs what is missing, then runs every test: the normal build with its
# full suite and a check of the Debian package built from it; the same suite
# built with AddressSanitizer and UndefinedBehaviorSanitizer, where any report
# fails the test; the core and command-line suites built for s390x and for
# Windows, run under qemu-user and wine; a short run of each fuzz target
# from its seed corpus (seconds per target: the first argument, default 20);
# and the release: made in a fresh clone and compared with the packages of
# the builds the tests ran (BLOK_RELEASE_CHECK=all: with the release made
# again in a second clone), then installed over the release before it, on
# this machine and under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
fuzz_seconds=${1:-20}

scripts/setup.sh

# Each workflow configures, builds and tests one preset (CMakePresets.json);
# the tests run on every CPU.
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

echo "== Tests"
cmake --workflow --preset default
scripts/test-package.sh

echo "== Tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake --workflow --preset sanitize

scripts/test-cross.sh

echo "== Fuzzing, ${fuzz_seconds} s per target"
scripts/fuzz.sh "$fuzz_seconds"

echo "== The release: reproducible, and upgrading the one before"
scripts/test-release.sh "${BLOK_RELEASE_CHECK:-tests}" build/test-release
scripts/test-upgrade.sh build/test-release

#!/usr/bin/env bash
# Builds the core and command-line suites for other systems and runs them
# there through an emulator: big-endian s390x under qemu-user, and 64-bit
# Windows (mingw-w64) under wine. The desktop program is not built for either.
set -euo pipefail
cd "$(dirname "$0")/.."

# Neither system has a libspng or a libdeflate of its own, nor s390x a zlib:
# both compile them from Debian's source packages (cmake/BlokPng.cmake).
BLOK_SPNG_SOURCE=$(scripts/fetch-debian-source.sh libspng)
BLOK_DEFLATE_SOURCE=$(scripts/fetch-debian-source.sh libdeflate)
BLOK_ZLIB_SOURCE=$(scripts/fetch-debian-source.sh zlib)
export BLOK_SPNG_SOURCE BLOK_DEFLATE_SOURCE

echo "== Tests on s390x (big-endian) under qemu-user"
BLOK_ZLIB_SOURCE=$BLOK_ZLIB_SOURCE cmake --preset s390x-cross >/dev/null
cmake --build --preset s390x-cross
ctest --preset s390x-cross -j"$(nproc)"

echo "== Tests on Windows under wine"
cmake --preset windows-cross >/dev/null
cmake --build --preset windows-cross
# The same prefix and quiet setting as the test preset. Wine turns Windows
# names into the host's file names by the locale's character set, so the
# tests' names outside ASCII need a UTF-8 locale, whatever the caller has.
export WINEPREFIX="$PWD/build/wine" WINEDEBUG=-all LC_ALL=C.UTF-8
# One wineserver for the whole run, started here with its output detached: a
# server started by the first test would inherit that test's pipes, and ctest
# would wait for it to close them.
mkdir -p "$WINEPREFIX"
wineserver --persistent >/dev/null 2>&1 </dev/null
trap 'wineserver --kill >/dev/null 2>&1 || true' EXIT
# The prefix is made before the first test, without Mono or Gecko.
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
# The test preset runs a failed test once more and prints both attempts: in a
# prefix it has just made, wine now and then ends a program early on its own
# (seen once: a test that failed at once with no output at all). The same
# tests run natively and under the sanitizers with no second chance.
ctest --preset windows-cross -j"$(nproc)"

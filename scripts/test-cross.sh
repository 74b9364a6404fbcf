#!/usr/bin/env bash
# Builds the core and command-line suites for other systems and runs them
# there through an emulator: big-endian s390x under qemu-user, and 64-bit
# Windows (mingw-w64) under wine. For Windows it also builds the desktop
# program on a static Qt (scripts/build-qt-windows.sh, cached outside the
# clone), runs the window's suite under wine and checks its ZIP and
# installer (scripts/test-windows-package.sh).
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

echo "== The window on Windows under wine"
BLOK_QT_WINDOWS=$(scripts/build-qt-windows.sh)
export BLOK_QT_WINDOWS
cmake --preset windows-window >/dev/null
cmake --build --preset windows-window
# Tests of the window's suite that do not run under wine, each with the
# reason; the rest runs as it does on Linux, on the offscreen platform.
wine_exclusions=(
  # The freedesktop thumbnailer is a Linux program, not shipped for Windows;
  # there its error lines end in CR LF (stderr in text mode), which these
  # two checks of its exact output do not take. The other thumbnailer tests
  # run: they check the texture reader a Windows thumbnail handler would
  # build on (docs/windows-thumbnails.md).
  'ThumbnailerTest\.RefusesBadFilesNamingThemAndWritesNothing'
  'ThumbnailerTest\.RefusesAnOutputItCannotWriteLeavingWhatWasThere'
  # Under wine the offscreen platform takes QT_SCALE_FACTOR (Qt reports it)
  # but the labels' letters keep the same device pixels at every scale, so
  # the growth this test measures is 1. Its fonts there come from FreeType
  # alone, without fontconfig, and Wine's MS Sans Serif is a TrueType file
  # of bitmaps only (13, 16 and 20 px): the likely reason, not a proven one.
  # What the test asks of the scaled runs, every label whole in a font that
  # scales, is run below at scale 2.
  'ScreenScaleTest\..*'
)
exclude=$(IFS='|'; echo "${wine_exclusions[*]}")
ctest --preset windows-window -j"$(nproc)" --exclude-regex "^($exclude)\$"
(
  cd build/windows-window
  WINEQT_QPA_PLATFORM=offscreen WINEQT_QPA_FONTDIR=/usr/share/wine/fonts WINEQT_SCALE_FACTOR=2 \
    wine tests/ui/blok_gui_tests.exe --gtest_filter='ScaledWindowTest.*' --gtest_brief=1
)
# The offscreen platform reads fonts from files; the face a user gets comes
# from Windows' own platform and font mapper, which needs a display.
(
  cd build/windows-window
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
  xvfb=$!
  trap 'kill "$xvfb"; rm -f "$display_file"' EXIT
  for _ in $(seq 100); do [ -s "$display_file" ] && break; sleep 0.1; done
  DISPLAY=":$(cat "$display_file")" WINEQT_QPA_PLATFORM=windows \
    wine tests/ui/blok_gui_tests.exe --gtest_filter='MainFormTest.TheWindowGetsTheFaceItAsksFor' --gtest_brief=1 </dev/null
)
scripts/test-windows-package.sh

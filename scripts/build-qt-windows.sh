#!/usr/bin/env bash
# Builds the static Qt that the Windows window (blokpack.exe) links: Debian's
# own qt6-base source, the same version as the host's Qt tools, configured
# with the least the window and its tests need and cross-compiled with
# mingw-w64 (POSIX threads). Debian ships no Qt for mingw-w64, hence this.
#
# The source is fetched from Debian (scripts/fetch-debian-source.sh), or
# taken from BLOK_QT_SOURCE: the .dsc of the source package a release
# carries in its qt6-base-source/ folder (unpacked and patched by
# dpkg-source, the same tree as fetched), or a folder holding such a tree,
# changed as one likes, to link blokpack.exe against a changed Qt
# (docs/release.md).
#
# The result goes to a cache outside the clone, one folder per key, where
# later runs and CI on the same machine find it:
#   ${BLOK_QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/blokpack/qt-windows}/KEY
# KEY names the qt6-base version, the versions of the mingw-w64 compiler and
# headers, and a hash of the configure line and toolchain below: a change to
# any of them builds anew beside the old one. A source folder given in
# BLOK_QT_SOURCE adds its path to the key and is built anew each time, since
# nothing tells what changed in it. A folder counts only once its
# stamp file is written, after a whole install, so a build that was stopped
# is never taken. The last line printed is the folder (the Qt prefix).
#
# Costs on 2 cores: about 40 minutes and 100 MB. Needs the packages that
# scripts/setup.sh installs (dpkg-dev for apt-get source, qt6-base-dev-tools
# as the host Qt, g++-mingw-w64-x86-64-posix, cmake, ninja-build).
set -euo pipefail

cache_root=${BLOK_QT_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/blokpack/qt-windows}

# The cross build's own toolchain: Qt's installed CMake files remember the
# path of the toolchain they were built with, so it is written into the
# cache beside the Qt that uses it rather than taken from a clone that may
# move. Users of this Qt chain-load the project's own toolchain instead.
read -r -d '' toolchain <<'EOF' || true
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
EOF

# Core, Gui and Widgets, statically, with the C++ runtime linked in. What is
# off and why:
# - OpenGL, Vulkan, D-Bus, SQL, network, XML, concurrent, print support,
#   ICU, zstd, OpenSSL, JPEG, GIF, ICO: the window uses none of them (its
#   pictures are BMP, its icon is a PNG/BMP resource and the .exe's icon a
#   Windows resource).
# - direct2d1_1 only: turning off Direct2D as a whole also drops the
#   DirectWrite font database that the Windows platform plugin links.
# - tabletevent: Debian's dfsg source lacks the Wintab headers it needs.
# - androiddeployqt: Debian's cross patch turns it on for any cross build.
# On: testlib for the window's tests, and FreeType, without which 6.4 has
# no offscreen platform, the one the tests run on. Third-party code is the
# copy in Qt's tree, as mingw-w64 has no such libraries.
configure_args=(
  -static -static-runtime -release
  -xplatform win32-g++ -device-option CROSS_COMPILE=x86_64-w64-mingw32-
  -nomake tests -nomake examples
  -no-opengl -no-feature-vulkan -no-dbus -no-feature-sql -no-feature-network
  -no-feature-xml -no-feature-concurrent -no-feature-printsupport
  -no-feature-androiddeployqt -no-feature-direct2d1_1 -no-feature-tabletevent
  -no-icu -no-zstd -no-openssl -no-libjpeg -no-gif -no-feature-ico
  -qt-freetype -qt-zlib -qt-libpng -qt-pcre -qt-harfbuzz -qt-doubleconversion
)

package_version() { dpkg-query -W -f='${Version}' "$1"; }

# The host tools (moc, rcc, uic) are Debian's; the target Qt must be the
# same version, so the source is asked for by the host's version.
qt_version=$(package_version qt6-base-dev-tools)
mingw_gcc=$(package_version g++-mingw-w64-x86-64-posix)
mingw_headers=$(package_version mingw-w64-x86-64-dev)
line_hash=$(printf '%s\n' "${configure_args[@]}" "$toolchain" | sha256sum | cut -c1-12)
key=$(printf 'qt%s-gcc%s-w64%s-%s' "$qt_version" "$mingw_gcc" "$mingw_headers" "$line_hash" | tr -c 'A-Za-z0-9.+_\n-' '_')
given_source=${BLOK_QT_SOURCE:-}
if [ -n "$given_source" ]; then
  given_source=$(realpath -e "$given_source") || { echo "build-qt-windows: no $BLOK_QT_SOURCE" >&2; exit 1; }
  if [ -d "$given_source" ]; then
    key=$key-tree-$(printf '%s' "$given_source" | sha256sum | cut -c1-12)
  elif [[ $given_source != *.dsc ]]; then
    echo "build-qt-windows: BLOK_QT_SOURCE is neither a source folder nor a .dsc: $given_source" >&2
    exit 1
  fi
fi
prefix=$cache_root/$key
stamp=$prefix/.blok-qt-complete

# One build of a key at a time: a second run waits, then finds it cached.
mkdir -p "$cache_root"
exec 9>"$cache_root/.lock"
flock 9

if [ -f "$stamp" ] && [ ! -d "$given_source" ]; then
  echo "Qt for Windows: cached" >&2
  echo "$prefix"
  exit 0
fi

echo "Qt for Windows: building qt6-base $qt_version into $prefix" >&2
work=$cache_root/.build-$key
rm -rf "$work" "$prefix"
mkdir -p "$work" "$prefix"

# Debian's source, checked and patched by apt-get source and dpkg-source
# (the source then matches the host tools built from it); from a release's
# .dsc, checked against it and patched by dpkg-source alone; or the folder
# given, as it is.
if [ -d "$given_source" ]; then
  src=$given_source
else
  if [ -n "$given_source" ]; then
    src=$work/source
    dpkg-source --no-copy -x "$given_source" "$src" >&2
  else
    src=$("$(dirname "$0")/fetch-debian-source.sh" qt6-base "$qt_version")
  fi
  applied=$(cat "$src/.pc/applied-patches" 2>/dev/null || true)
  series=$(sed -e 's/[[:space:]]*#.*//' -e '/^[[:space:]]*$/d' -e 's/[[:space:]].*//' "$src/debian/patches/series")
  if [ "$applied" != "$series" ]; then
    echo "build-qt-windows: Debian's patches did not all apply to $src" >&2
    exit 1
  fi
fi
# The host's tools (moc, rcc, uic) work only with a Qt of their own version.
source_version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)
if [ "$source_version" != "$qt_version" ]; then
  echo "build-qt-windows: $src is qt6-base $source_version; the host's Qt tools are $qt_version" >&2
  exit 1
fi

printf '%s\n' "$toolchain" >"$prefix/toolchain-x86_64-w64-mingw32.cmake"
mkdir -p "$work/build"
(
  cd "$work/build"
  "$src/configure" -prefix "$prefix" "${configure_args[@]}" \
    -qt-host-path /usr -- -G Ninja \
    -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DCMAKE_TOOLCHAIN_FILE="$prefix/toolchain-x86_64-w64-mingw32.cmake"
  cmake --build . --parallel "$(nproc)"
  cmake --install .
) >&2

# The licence texts of Qt and of the third-party code this configuration
# builds into Core, Gui and Widgets, for the packages of programs that link
# them statically (each component's qt_attribution.json names its authors).
mkdir -p "$prefix/licenses/qt"
cp "$src/LICENSES/"*.txt "$prefix/licenses/qt/"
for part in blake2 double-conversion easing freetype harfbuzz-ng libpng md4c md5 pcre2 rfc6234 sha1 sha3 tinycbor zlib; do
  mkdir -p "$prefix/licenses/$part"
  find "$src/src/3rdparty/$part" -maxdepth 2 -type f \
    \( -name '*LICEN[CS]E*' -o -name 'COPYING*' -o -name 'FTL.TXT' -o -name qt_attribution.json \) \
    -exec cp {} "$prefix/licenses/$part/" \;
done

printf 'qt6-base %s\nconfigure %s\n' "$qt_version" "${configure_args[*]}" >"$stamp"
rm -rf "$work"
echo "Qt for Windows: installed" >&2
echo "$prefix"

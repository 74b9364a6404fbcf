#!/usr/bin/env bash
# Builds the Debian package and the Windows installer of an earlier commit,
# for the upgrade tests (scripts/test-upgrade.sh), and prints the folder that
# holds them:
#
#   scripts/old-release.sh COMMIT
#
# That commit's own build rules make them, as its release was made: the
# commit is checked out into a scratch work tree of this clone, configured
# without its tests, built, and packed with cpack. They are built without
# optimisation, which the upgrade tests do not look at and which would take
# twice the time: the packages hold the same files, keys and shortcuts. The packages are kept in
# ${BLOK_RELEASES_CACHE:-${XDG_CACHE_HOME:-~/.cache}/blokpack/releases}/COMMIT,
# outside the clone, where later runs find them; a folder counts only once
# its stamp is written. The Windows side needs the Qt of
# scripts/build-qt-windows.sh (BLOK_QT_WINDOWS, else built or found there).
set -euo pipefail
cd "$(dirname "$0")/.."
commit=$(git rev-parse --verify -q "${1:?usage: old-release.sh COMMIT}^{commit}") ||
  { echo "old-release: $1 is no commit of this clone (a shallow clone lacks the older ones)" >&2; exit 1; }
cache=${BLOK_RELEASES_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/blokpack/releases}
home=$cache/$commit
stamp=$home/.complete

mkdir -p "$cache"
exec 9>"$cache/.lock"
flock 9
if [ -f "$stamp" ]; then
  echo "$home"
  exit 0
fi

echo "old-release: building the packages of $commit" >&2
rm -rf "$home"
tree=$(mktemp -d)
trap 'git worktree remove --force "$tree" >/dev/null 2>&1 || rm -rf "$tree"; git worktree prune' EXIT
git worktree add -q --detach "$tree" "$commit"

BLOK_QT_WINDOWS=${BLOK_QT_WINDOWS:-$(scripts/build-qt-windows.sh)}
BLOK_SPNG_SOURCE=$(scripts/fetch-debian-source.sh libspng)
BLOK_DEFLATE_SOURCE=$(scripts/fetch-debian-source.sh libdeflate)
export BLOK_QT_WINDOWS BLOK_SPNG_SOURCE BLOK_DEFLATE_SOURCE
(
  cd "$tree"
  cmake -S . -B build/linux -G Ninja -DCMAKE_BUILD_TYPE= -DBLOK_BUILD_TESTS=OFF >/dev/null
  cmake --build build/linux >/dev/null
  (cd build/linux && cpack -G DEB >/dev/null)
  cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE= -DBLOK_BUILD_TESTS=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$BLOK_QT_WINDOWS/lib/cmake/Qt6/qt.toolchain.cmake" \
    -DQT_CHAINLOAD_TOOLCHAIN_FILE="$PWD/cmake/toolchains/x86_64-w64-mingw32.cmake" >/dev/null
  cmake --build build/windows >/dev/null
  (cd build/windows && cpack -G NSIS >/dev/null)
) >&2
mkdir -p "$home"
cp "$tree"/build/linux/blokpack_*.deb "$tree"/build/windows/BlokPacker-*-win64.exe "$home/"
echo "$commit" >"$stamp"
echo "$home"

#!/usr/bin/env bash
# Makes a release of the commit checked out in this clone, into dist/:
#
#   blokpack-VERSION.tar.gz          the complete source (the commit's files)
#   blokpack_VERSION_ARCH.deb        the Debian package
#   BlokPacker-VERSION-win64.zip     the Windows programs, to unpack anywhere
#   BlokPacker-VERSION-win64.exe     the Windows installer
#   qt6-base-source/                 the source of the Qt linked into
#                                    blokpack.exe, Debian's source package
#                                    exactly as fetched and built
#   SHA256SUMS                       the checksums of all of the above
#
# The release is reproducible: run in another clone of the same commit, at
# another path and another time, it gives the same bytes
# (scripts/test-release.sh checks it). Times come from the commit
# (scripts/reproducible-env.sh), the clone's paths are mapped out of what is
# compiled (cmake/BlokReproducible.cmake), archives list their members in
# one order with one owner.
#
# It needs a clean tree (every change committed: the source archive is the
# commit, and the programs must be built from it) and the tools that
# scripts/setup.sh installs; the Windows Qt comes from
# scripts/build-qt-windows.sh (cached; about 40 minutes the first time), or
# from BLOK_QT_WINDOWS if set. It stops at the first thing missing or
# failing, saying what, and leaves dist/ as it was: the release is made in
# build/release-dist/ and takes dist/'s place only once whole.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

fail() {
  echo "release: $*" >&2
  exit 1
}

# Every tool the steps below run, each named when missing.
tools=(git gzip sha256sum cmake ninja cpack g++ dpkg-deb dpkg-shlibdeps dpkg-source
  x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-windres makensis)
missing=()
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
((${#missing[@]} == 0)) || fail "missing: ${missing[*]} (scripts/setup.sh installs them)"

git rev-parse --verify -q HEAD >/dev/null || fail "$root is no git clone with a commit"
changes=$(git status --porcelain --untracked-files=all)
[ -z "$changes" ] || fail $'the tree has changes that are not committed; commit or remove them first:\n'"$changes"

version=$(sed -n 's/^project(BlokPacker VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "CMakeLists.txt names no project version"
commit=$(git rev-parse HEAD)
. scripts/reproducible-env.sh

stage=$root/build/release-dist
rm -rf "$stage"
mkdir -p "$stage"
# A failed run leaves no part of a release behind; dist/ is left as it was.
trap 'status=$?; [ "$status" -eq 0 ] || { rm -rf "$stage"; echo "release: failed; dist/ is unchanged" >&2; }' EXIT

step() { echo "== release $version: $*" >&2; }

step "source archive of $commit"
# git archive writes the commit's files in its own order, owned by root, at
# the commit's time; gzip -n leaves its own name and time out.
git archive --format=tar --prefix="blokpack-$version/" HEAD | gzip -9n >"$stage/blokpack-$version.tar.gz"

step "Debian package"
cmake --preset release >/dev/null
cmake --build --preset release
(cd build/release && cpack -G DEB >/dev/null)
mv build/release/blokpack_"$version"_*.deb "$stage/"

step "Windows packages"
BLOK_QT_WINDOWS=${BLOK_QT_WINDOWS:-$(scripts/build-qt-windows.sh)}
BLOK_SPNG_SOURCE=$(scripts/fetch-debian-source.sh libspng)
BLOK_DEFLATE_SOURCE=$(scripts/fetch-debian-source.sh libdeflate)
export BLOK_QT_WINDOWS BLOK_SPNG_SOURCE BLOK_DEFLATE_SOURCE
cmake --preset windows-release >/dev/null
cmake --build --preset windows-release
(cd build/windows-release && cpack >/dev/null)
mv build/windows-release/BlokPacker-"$version"-win64.zip build/windows-release/BlokPacker-"$version"-win64.exe "$stage/"

step "Qt's source, as built"
# The Qt the programs were linked against names its Debian version in its
# stamp; the files apt fetched for it lie beside the unpacked tree.
qt_version=$(sed -n 's/^qt6-base //p' "$BLOK_QT_WINDOWS/.blok-qt-complete")
[ -n "$qt_version" ] || fail "$BLOK_QT_WINDOWS/.blok-qt-complete names no qt6-base version"
qt_tree=$(scripts/fetch-debian-source.sh qt6-base "$qt_version")
qt_fetched=$(dirname "$qt_tree")
dsc=$(ls "$qt_fetched"/qt6-base_*.dsc)
mkdir "$stage/qt6-base-source"
cp "$dsc" "$stage/qt6-base-source/"
# The files the .dsc lists, each checked against its checksum there.
while read -r sum size name; do
  [ -f "$qt_fetched/$name" ] || fail "the Qt source lacks $name, which $(basename "$dsc") lists"
  [ "$(stat -c %s "$qt_fetched/$name")" = "$size" ] || fail "$name is not the size $(basename "$dsc") gives"
  [ "$(sha256sum <"$qt_fetched/$name" | cut -d' ' -f1)" = "$sum" ] || fail "$name does not match $(basename "$dsc")"
  cp "$qt_fetched/$name" "$stage/qt6-base-source/"
done < <(sed -n '/^Checksums-Sha256:/,/^[^ ]/{/^ /p}' "$dsc")
[ "$(ls "$stage/qt6-base-source" | wc -l)" -ge 3 ] || fail "the Qt source is incomplete: $(ls "$stage/qt6-base-source")"

step "checksums"
(
  cd "$stage"
  files=$(find . -type f | sed 's|^\./||' | LC_ALL=C sort)
  xargs -d '\n' sha256sum <<<"$files" >SHA256SUMS
  sha256sum --quiet -c SHA256SUMS
)

rm -rf "$root/dist"
mv "$stage" "$root/dist"
step "done: dist/"
(cd "$root/dist" && find . -type f -printf '%s\t%p\n' | sed 's|\./||' | LC_ALL=C sort -k2)

#!/usr/bin/env bash
# Checks scripts/release.sh on the commit checked out here:
#
#   scripts/test-release.sh [all|some] [DIST]
#
# - Faults: on a tree with a change not committed, without a tool it needs,
#   and on a commit whose build fails, release.sh stops with a message
#   naming the cause and leaves dist/ as it was.
# - Reproducible: it makes the release in two fresh clones at different
#   paths and compares them file by file. "all" (the default) compares the
#   whole release; "some" builds in the second clone only the source archive
#   and the Debian package and compares those, for runs short of time. An
#   installer that differs is explained: the bytes that differ are named,
#   and everything inside it (its files, and its uninstaller) must match.
# - SHA256SUMS: checked against the files.
#
# The first clone's release is copied to DIST (default build/test-release)
# for the package and upgrade tests. Needs what release.sh needs, and 7z
# (p7zip-full) to look inside an installer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mode=${1:-all}
out=${2:-$root/build/test-release}
[[ $mode == all || $mode == some ]] || { echo "usage: test-release.sh [all|some] [DIST]" >&2; exit 2; }
version=$(sed -n 's/^project(BlokPacker VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "test-release: $*" >&2
  exit 1
}

# A clone of this commit at PATH, as a newcomer makes one.
clone() {
  git clone -q --no-hardlinks "$root" "$1"
  git -C "$1" checkout -q --detach "$(git rev-parse HEAD)"
}

# Runs release.sh in CLONE, expecting it to fail with a message holding
# TEXT and to leave dist/ as it was (a file put there beforehand).
expect_refusal() {
  local clone=$1 text=$2 status=0
  shift 2
  mkdir -p "$clone/dist"
  echo 'an earlier release' >"$clone/dist/earlier"
  "$@" "$clone/scripts/release.sh" >"$scratch/out" 2>&1 || status=$?
  [ "$status" -ne 0 ] || fail "release.sh did not fail ($text)"
  grep -qF -- "$text" "$scratch/out" || fail $'release.sh failed without saying "'"$text"$'":\n'"$(cat "$scratch/out")"
  [ "$(ls "$clone/dist")" = earlier ] || fail "a failed release.sh changed dist/: $(ls "$clone/dist")"
  [ ! -e "$clone/build/release-dist" ] || fail "a failed release.sh left build/release-dist"
  rm -rf "$clone/dist"
}

echo "== release.sh on faults"
faults=$scratch/faults/blokpack
clone "$faults"
# dist/ is ignored, so the sentinel alone makes no change to the tree.
touch "$faults/stray.txt"
expect_refusal "$faults" "changes that are not committed" env
rm "$faults/stray.txt"
# A PATH with every program of this one but makensis.
mkdir "$scratch/path"
IFS=: read -ra path_dirs <<<"$PATH"
for dir in "${path_dirs[@]}"; do
  for program in "$dir"/*; do
    name=${program##*/}
    [ -x "$program" ] && [ ! -e "$scratch/path/$name" ] && [ "$name" != makensis ] && ln -s "$program" "$scratch/path/$name"
  done
done
expect_refusal "$faults" "missing: makensis" env PATH="$scratch/path"
# A commit whose configuration fails.
echo 'message(FATAL_ERROR "broken on purpose")' >>"$faults/CMakeLists.txt"
git -C "$faults" -c user.name=test -c user.email=test@localhost commit -qam 'A build that fails'
expect_refusal "$faults" "broken on purpose" env

echo "== The release, twice, in clones at different paths"
first=$scratch/first/blokpack
second=$scratch/the/second/clone/blokpack-elsewhere
clone "$first"
clone "$second"
start=$(date +%s)
"$first/scripts/release.sh"
echo "release.sh took $(($(date +%s) - start)) s" >&2
(cd "$first/dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the release's files"
# The second run a little later, so that nothing can take the time of day.
sleep 2
if [ "$mode" = all ]; then
  "$second/scripts/release.sh"
else
  # The source archive and the Debian package, as release.sh makes them.
  (
    cd "$second"
    export SOURCE_DATE_EPOCH=$(git log -1 --format=%ct HEAD) LC_ALL=C.UTF-8 TZ=UTC
    umask 022
    mkdir -p dist
    git archive --format=tar --prefix="blokpack-$version/" HEAD | gzip -9n >"dist/blokpack-$version.tar.gz"
    cmake --preset release >/dev/null
    cmake --build --preset release >/dev/null
    (cd build/release && cpack -G DEB >/dev/null)
    mv build/release/blokpack_"$version"_*.deb dist/
  )
fi

# An installer that differs: where, and whether what it holds is the same.
explain_installer() {
  local name=$1
  echo "test-release: $name differs in these bytes (offset, first, second):" >&2
  cmp -l "$first/dist/$name" "$second/dist/$name" | head -n 20 >&2 || true
  for side in first second; do
    local dir=$scratch/$side-installer
    7z x -y -o"$dir" "${!side}/dist/$name" >/dev/null || fail "7z cannot open $name"
  done
  diff -r "$scratch/first-installer" "$scratch/second-installer" >&2 ||
    fail "what $name holds differs between the two clones"
  echo "test-release: what $name holds is the same in both" >&2
}

compared=0
while read -r name; do
  [ "$name" != SHA256SUMS ] || continue
  compared=$((compared + 1))
  if cmp -s "$first/dist/$name" "$second/dist/$name"; then
    echo "same: $name"
  elif [[ $name == BlokPacker-*.exe ]]; then
    explain_installer "$name"
  else
    cmp "$first/dist/$name" "$second/dist/$name" >&2 || true
    fail "$name differs between the two clones"
  fi
done < <(cd "$second/dist" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ "$compared" -gt 0 ] || fail "the second clone made nothing to compare"
if [ "$mode" = all ]; then
  diff <(cd "$first/dist" && find . | LC_ALL=C sort) <(cd "$second/dist" && find . | LC_ALL=C sort) >&2 ||
    fail "the two releases hold different files"
  cmp -s "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS" || echo "SHA256SUMS differs only where an installer does"
fi

rm -rf "$out"
mkdir -p "$(dirname "$out")"
cp -r "$first/dist" "$out"
echo "test-release: the release is reproducible ($mode: $compared files compared); copied to $out"

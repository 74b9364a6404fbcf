#!/usr/bin/env bash
# Checks scripts/release.sh on the commit checked out here:
#
#   scripts/test-release.sh [tests|all] [DIST]
#
# - Faults: on a tree with a change not committed, without a tool it needs,
#   and on a commit whose build fails, release.sh stops with a message
#   naming the cause and leaves dist/ as it was.
# - Reproducible: it makes the release in a fresh clone at another path and
#   compares it, file by file, with a second making of the same files:
#   - "tests" (what scripts/test.sh runs): this clone's own builds, whose
#     programs the tests ran: the source archive of HEAD, the Debian package
#     that scripts/test-package.sh packed from build/default and the ZIP and
#     installer that scripts/test-windows-package.sh packed from
#     build/windows-window (the release presets are those builds without the
#     tests). They are HEAD's only on a clean tree: with changes not
#     committed, the comparison is left out, and the test says so.
#   - "all": the whole release made again in a second fresh clone.
#   An installer that differs is explained: the bytes that differ are named,
#   and everything inside it (its files, and its uninstaller) must match.
# - SHA256SUMS: checked against the files.
#
# The first clone's release is copied to DIST (default build/test-release)
# for the upgrade test. Needs what release.sh needs, and 7z (p7zip-full) to
# look inside an installer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
mode=${1:-tests}
out=${2:-$root/build/test-release}
[[ $mode == tests || $mode == all ]] || { echo "usage: test-release.sh [tests|all] [DIST]" >&2; exit 2; }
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

echo "== The release in a fresh clone"
first=$scratch/first/blokpack
clone "$first"
start=$(date +%s)
"$first/scripts/release.sh"
echo "release.sh took $(($(date +%s) - start)) s" >&2
(cd "$first/dist" && sha256sum --quiet -c SHA256SUMS) || fail "SHA256SUMS does not match the release's files"

# The second making of the release's files, in $second/dist.
second=$scratch/the/second/clone/blokpack-elsewhere
if [ "$mode" = all ]; then
  echo "== The release again, in a clone at another path"
  clone "$second"
  "$second/scripts/release.sh"
elif [ -n "$(git status --porcelain --untracked-files=all)" ]; then
  echo "test-release: the tree has changes not committed, so its builds are not HEAD's: not compared." >&2
  echo "test-release: commit them and run again to compare the release with the tested builds." >&2
  second=
else
  echo "== The release against this clone's tested builds"
  mkdir -p "$second/dist"
  (. scripts/reproducible-env.sh && git archive --format=tar --prefix="blokpack-$version/" HEAD |
    gzip -9n >"$second/dist/blokpack-$version.tar.gz")
  for built in build/default/blokpack_"$version"_*.deb build/windows-window/BlokPacker-"$version"-win64.zip \
    build/windows-window/BlokPacker-"$version"-win64.exe; do
    [ -f "$built" ] || fail "no $built: scripts/test-package.sh and scripts/test-windows-package.sh make it"
    cp "$built" "$second/dist/"
  done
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
    fail "what $name holds differs between the release and its second making"
  echo "test-release: what $name holds is the same in both makings" >&2
}

compared=0
[ -z "$second" ] || while read -r name; do
  [ "$name" != SHA256SUMS ] || continue
  compared=$((compared + 1))
  if cmp -s "$first/dist/$name" "$second/dist/$name"; then
    echo "same: $name"
  elif [[ $name == BlokPacker-*.exe ]]; then
    explain_installer "$name"
  else
    cmp "$first/dist/$name" "$second/dist/$name" >&2 || true
    if [[ $name == *.zip ]]; then
      unzip -q "$first/dist/$name" -d "$scratch/first-zip" && unzip -q "$second/dist/$name" -d "$scratch/second-zip"
      diff -r "$scratch/first-zip" "$scratch/second-zip" >&2 || true
    fi
    fail "$name differs between the release and its second making"
  fi
done < <(cd "$second/dist" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
[ -z "$second" ] || [ "$compared" -gt 0 ] || fail "the second making gave nothing to compare"
if [ "$mode" = all ]; then
  diff <(cd "$first/dist" && find . | LC_ALL=C sort) <(cd "$second/dist" && find . | LC_ALL=C sort) >&2 ||
    fail "the two releases hold different files"
  cmp -s "$first/dist/SHA256SUMS" "$second/dist/SHA256SUMS" || echo "SHA256SUMS differs only where an installer does"
fi

rm -rf "$out"
mkdir -p "$(dirname "$out")"
cp -r "$first/dist" "$out"
echo "test-release: $compared files of the release made twice compared ($mode), all the same; copied to $out"

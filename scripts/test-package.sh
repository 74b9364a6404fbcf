#!/usr/bin/env bash
# Builds the Debian package from the default build (which must be built) and
# checks it as a user would get it: the files it holds against
# tests/package/contents.txt, its dependencies, what lintian finds, and,
# unpacked into a scratch folder, the changelog, the command line, the
# thumbnailer, the desktop entry and the texture type that the file manager
# sees.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
# The version the build was configured with, from the CMake project.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/blokpack_${version}_$(dpkg --print-architecture).deb

fail() {
  echo "test-package: $*" >&2
  exit 1
}

rm -f "$deb"
# Packed as the release packs it, so that the release test can compare the
# two (scripts/test-release.sh).
cpack_output=$(. scripts/reproducible-env.sh && cd "$build" && cpack 2>&1) || fail $'cpack failed:\n'"$cpack_output"
[ -f "$deb" ] || fail "cpack wrote no $deb"

# The files of the package, folders left out, against the list kept in the repo.
diff -u tests/package/contents.txt <(dpkg -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./|/|' | sort) ||
  fail "the package's files differ from tests/package/contents.txt"
control=$(dpkg -I "$deb")
for field in Maintainer: Description: 'Section: graphics' 'Depends:.*libqt6gui6' 'Recommends:.*fonts-wine'; do
  grep -q "^ $field" <<<"$control" || fail "the package's control has no '$field'"
done

# Debian's own checks; their errors fail the test, warnings are shown. The
# default maintainer's address is a placeholder (BLOKPACK_MAINTAINER sets a
# real one), which lintian reports as an error of its own.
status=0
report=$(lintian --fail-on error --suppress-tags bogus-mail-host,bogus-mail-host-in-debian-changelog "$deb" 2>&1) ||
  status=$?
grep -v '^running with root privileges' <<<"$report" >&2 || true
[ "$status" -eq 0 ] || fail "lintian finds errors in $deb"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
dpkg -x "$deb" "$scratch/root"
bin=$scratch/root/usr/bin
share=$scratch/root/usr/share

# --version: the version, then the licence line, as GNU programs end it.
for program in blokconv blokpack-thumbnailer; do
  version_text=$("$bin/$program" --version)
  [ "${version_text%%$'\n'*}" = "$program $version" ] || fail "the unpacked $program gives no version $version"
  grep -qx 'License MIT: <https://opensource.org/licenses/MIT>.' <<<"$version_text" ||
    fail "$program --version names no licence"
done
grep -qx 'License: Expat' "$share/doc/blokpack/copyright" || fail "the copyright file names no MIT (Expat) licence"
for page in blokconv blokpack blokpack-thumbnailer; do
  zcat "$share/man/man1/$page.1.gz" | head -n1 | grep -qF "\"$page $version\"" ||
    fail "the manual page $page.1 does not name version $version"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package's version is not $version"
# The changelog's latest entry is the package's version.
changelog=$(zcat "$share/doc/blokpack/changelog.gz")
[[ ${changelog%%$'\n'*} == "blokpack ($version) "* ]] ||
  fail "the changelog's latest entry is not version $version: add one to CHANGELOG.md"

# A thumbnail from the unpacked thumbnailer, run as its entry says.
scripts/make-sample-texture.sh "$scratch/wall.tex"
grep -qx 'Exec=blokpack-thumbnailer -s %s %i %o' "$share/thumbnailers/blokpack.thumbnailer" ||
  fail "the thumbnailer entry runs something else"
"$bin/blokpack-thumbnailer" -s 128 "$scratch/wall.tex" "$scratch/wall.png"
[ "$(head -c 8 "$scratch/wall.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "the thumbnail is no PNG"

desktop-file-validate --no-hints "$share/applications/blokpack.desktop"
xmllint --noout "$share/mime/packages/blokpack-texture.xml"

# The texture type as the file manager sees it: by its first bytes whatever
# the name, while a TeX document named *.tex stays one.
mkdir -p "$scratch/data/mime/packages"
cp /usr/share/mime/packages/freedesktop.org.xml "$share/mime/packages/blokpack-texture.xml" "$scratch/data/mime/packages/"
XDG_DATA_DIRS="$scratch/data" update-mime-database "$scratch/data/mime"
cp "$scratch/wall.tex" "$scratch/no-name"
printf '\\documentclass{article}\n\\begin{document}\nText.\n\\end{document}\n' >"$scratch/paper.tex"
for pair in wall.tex:application/x-blok-texture no-name:application/x-blok-texture paper.tex:text/x-tex; do
  file=${pair%%:*}
  type=$(XDG_DATA_HOME="$scratch/data" XDG_DATA_DIRS="$scratch/data" \
    gio info -a standard::content-type "$scratch/$file" 2>/dev/null | sed -n 's/^ *standard::content-type: //p')
  [ "$type" = "${pair#*:}" ] || fail "$file is seen as '$type', not ${pair#*:}"
done
echo "test-package: $deb passes"

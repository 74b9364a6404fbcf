#!/usr/bin/env bash
# Installs the release of an earlier commit, then this release over it, as a
# user upgrades, and checks what they get:
#
#   scripts/test-upgrade.sh DIST
#
# DIST is this release (scripts/release.sh's dist/). The earlier release is
# 1.0.0, the first one, as its own commit builds it (scripts/old-release.sh,
# cached outside the clone).
#
# Debian, on this machine (as root, or through sudo; it refuses to run where
# blokpack is installed already): the old package, then the new one with
# apt; the new version's files in place and the files only the old one had
# gone; the texture type, the thumbnailer and the menu entry working; then
# apt remove, after which nothing of the package is left and the system's
# file type database no longer knows textures.
#
# Windows, under wine in a prefix of its own, made anew (build/wine-upgrade):
# the old installer, a remembered folder set as the program keeps it, then
# the new installer, silently; one Start menu entry, one entry among the
# installed programs with the new version, "Open with" and the remembered
# folder kept, and the old installer's note in the .tex key gone from there;
# the new installer over a newer version refused with exit code 2 and
# nothing changed; the uninstaller, after which the prefix is as before the
# first install.
set -euo pipefail
cd "$(dirname "$0")/.."
dist=$(cd "${1:?usage: test-upgrade.sh DIST}" && pwd)
export WINEPREFIX=$PWD/build/wine-upgrade WINEDEBUG=-all
old_commit=e484fcc67988058d5dbc7abf28a0c6a4d5f9fe01
old_version=1.0.0

fail() {
  echo "test-upgrade: $*" >&2
  exit 1
}

version=$(sed -n 's/^project(BlokPacker VERSION \([0-9][0-9.]*\) .*/\1/p' CMakeLists.txt)
new_deb=$(ls "$dist"/blokpack_"$version"_*.deb)
new_installer=$dist/BlokPacker-$version-win64.exe
[ -f "$new_installer" ] || fail "no $new_installer"
old=$(scripts/old-release.sh "$old_commit")
old_deb=$(ls "$old"/blokpack_"$old_version"_*.deb)
old_installer=$old/BlokPacker-$old_version-win64.exe

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"; wineserver --kill >/dev/null 2>&1 || true' EXIT
SCRATCH=$scratch
. scripts/wine-install-state.sh
scripts/make-sample-texture.sh "$scratch/wall.tex"
cp "$scratch/wall.tex" "$scratch/no-name"

echo "== Upgrade of the Debian package, $old_version to $version"
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
apt_get() { DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get -y -qq "$@" >/dev/null; }
installed_version() { dpkg-query -W -f='${db:Status-Abbrev}${Version}' blokpack 2>/dev/null || true; }
[ -z "$(installed_version)" ] || [[ $(installed_version) == un* ]] ||
  fail "blokpack is installed on this machine ($(installed_version)); this test installs and removes it, so remove it first"
package_files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { sub(/^\./, "", $6); print $6 }' | LC_ALL=C sort; }
# The type the file manager sees, from the system's database (not a user's).
content_type() {
  XDG_DATA_HOME=$scratch/no-user-data gio info -a standard::content-type "$1" 2>/dev/null |
    sed -n 's/^ *standard::content-type: //p'
}
# What the packages' triggers touch, as names: the same before and after.
system_files() {
  find /usr/bin /usr/share/applications /usr/share/mime /usr/share/thumbnailers /usr/share/icons/hicolor \
    /usr/share/man/man1 /usr/share/doc /usr/share/bash-completion 2>/dev/null | LC_ALL=C sort
}
system_files >"$scratch/system-before"

apt_get install "$old_deb"
[ "$(blokconv --version | head -n1)" = "blokconv $old_version" ] || fail "the old package's blokconv is not $old_version"
apt_get install "$new_deb"
[[ $(installed_version) == "ii $version" ]] || fail "after the upgrade dpkg has: $(installed_version)"
[ "$(blokconv --version | head -n1)" = "blokconv $version" ] || fail "after the upgrade blokconv is not $version"
package_files "$new_deb" >"$scratch/new-files"
while read -r file; do
  [ -e "$file" ] || fail "after the upgrade $file is missing"
done <"$scratch/new-files"
package_files "$old_deb" | LC_ALL=C comm -23 - "$scratch/new-files" >"$scratch/old-only"
while read -r file; do
  [ ! -e "$file" ] || fail "after the upgrade $file of $old_version is left"
done <"$scratch/old-only"
[ "$(zcat /usr/share/doc/blokpack/changelog.gz | head -n1)" = "blokpack ($version) unstable; urgency=medium" ] ||
  fail "the installed changelog does not begin with $version"
# The texture type by content, the thumbnailer as its entry runs it, and the
# menu entry offered for textures.
[ "$(content_type "$scratch/no-name")" = application/x-blok-texture ] ||
  fail "after the upgrade a texture is seen as '$(content_type "$scratch/no-name")'"
thumbnailer=$(sed -n 's/^Exec=//p' /usr/share/thumbnailers/blokpack.thumbnailer)
command=${thumbnailer//%s/64}
command=${command//%i/$scratch/wall.tex}
command=${command//%o/$scratch/thumbnail.png}
$command || fail "the installed thumbnailer failed: $command"
[ "$(head -c 8 "$scratch/thumbnail.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] ||
  fail "the installed thumbnailer wrote no PNG"
grep -q '^application/x-blok-texture=.*blokpack\.desktop' /usr/share/applications/mimeinfo.cache ||
  fail "the menu entry is not offered for textures"

apt_get remove blokpack
[ -z "$(installed_version)" ] || [[ $(installed_version) == un* ]] ||
  fail "after apt remove dpkg still has: $(installed_version)"
while read -r file; do
  [ ! -e "$file" ] || fail "after apt remove $file is left"
done <"$scratch/new-files"
[ "$(content_type "$scratch/no-name")" != application/x-blok-texture ] ||
  fail "after apt remove the system still knows the texture type"
system_files >"$scratch/system-after"
diff "$scratch/system-before" "$scratch/system-after" >&2 || fail "the system's files differ from before the install"

echo "== Upgrade of the Windows installation under wine, $old_version to $version"
# A new prefix, so that nothing of an earlier run is taken for the state
# before the install; one wineserver for the whole test, its output
# detached (as in scripts/test-cross.sh); the prefix made without Mono or
# Gecko.
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineserver --persistent >/dev/null 2>&1 </dev/null
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
program_files=$(windows_folder ProgramW6432)
installed="$program_files/BLOK Packer"
programs=$(windows_folder ProgramData)/Microsoft/Windows/Start\ Menu/Programs
user_programs=$(windows_folder APPDATA)/Microsoft/Windows/Start\ Menu/Programs
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# The entries among the installed programs named BLOK Packer, as
# "DisplayName DisplayVersion" lines.
program_entries() {
  registry_state | awk -F'"' '
    /^\[/ { name = ""; uninstall = index($0, "\\CurrentVersion\\Uninstall\\") > 0 }
    uninstall && $2 == "DisplayName" { name = $4 }
    uninstall && $2 == "DisplayVersion" { version = $4 }
    uninstall && /^$/ && name ~ /^BLOK Packer/ { print name " " version; name = "" }'
}
shortcuts() { find "$programs" "$user_programs" -name 'BLOK Packer*.lnk' 2>/dev/null | sed "s|^$programs/||" | LC_ALL=C sort; }
remembered='HKCU\Software\blokpack\blokpack\Folders'

registry_state >"$scratch/registry-before"
file_state >"$scratch/files-before"

wine "$old_installer" /S
# 1.0.0 named its entry and its Start menu folder after its version.
[ "$(program_entries)" = "BLOK Packer 1.0 $old_version" ] ||
  fail $'the installed programs list after the old install:\n'"$(program_entries)"
[ "$(shortcuts)" = "BLOK Packer 1.0/BLOK Packer.lnk" ] || fail $'the Start menu after the old install:\n'"$(shortcuts)"
# 1.0.0 noted the .tex key it made in the key itself, which the upgrade
# moves out of sight (below); without the note here that goes unchecked.
registry_state | grep -iF -A3 '[HKEY_LOCAL_MACHINE\Software\Classes\.tex]' | grep -q '"BLOKPackerMadeThisKey"' ||
  fail "the old installer left no note in the .tex key"
# A folder the Unpack dialog remembers, as the program keeps it (QSettings:
# organisation and program "blokpack", key Folders/OpenBLOK).
wine reg add "$remembered" /v OpenBLOK /d 'C:\games\walls' /f >/dev/null 2>&1
wine "$new_installer" /S || fail "the new installer failed over $old_version (exit status $?)"
[ "$(program_entries)" = "BLOK Packer $version" ] ||
  fail $'the installed programs list after the upgrade:\n'"$(program_entries)"
[ "$(shortcuts)" = "BLOK Packer/BLOK Packer.lnk" ] || fail $'the Start menu after the upgrade:\n'"$(shortcuts)"
[ ! -e "$programs/BLOK Packer 1.0" ] || fail "the old Start menu folder is left"
[ "$(wine "$installed/bin/blokconv.exe" --version | tr -d '\r' | head -n1)" = "blokconv $version" ] ||
  fail "the installed blokconv.exe is not $version"
grep -qxF "ProductVersion: $version" <<<"$(scripts/pe-version.py "$installed/bin/blokpack.exe")" ||
  fail "the installed blokpack.exe is not $version"
registry_state >"$scratch/registry-upgraded"
grep -iF -A3 '[HKEY_LOCAL_MACHINE\Software\Classes\.tex\OpenWithProgids]' "$scratch/registry-upgraded" |
  grep -q '"BLOKPacker\.Texture"' || fail "after the upgrade .tex no longer offers the window in Open with"
diff <(type_keys "$scratch/registry-before") <(type_keys "$scratch/registry-upgraded") >&2 ||
  fail "after the upgrade the types' keys hold the above besides Open with"
[ "$(wine reg query "$remembered" /v OpenBLOK 2>/dev/null | tr -d '\r' | awk '/OpenBLOK/ { print $3 }')" = 'C:\games\walls' ] ||
  fail "the upgrade lost the dialogs' remembered folder"

echo "== An older installer over a newer version: refused"
# The installed version made newer than this installer's for a moment.
wine reg add "$uninstall_key\\BLOK Packer" /v DisplayVersion /d 99.0.0 /f >/dev/null 2>&1
file_state >"$scratch/files-newer"
status=0
wine "$new_installer" /S || status=$?
[ "$status" -eq 2 ] || fail "the installer over a newer version ended with status $status, not 2"
file_state | diff "$scratch/files-newer" - >&2 || fail "the refused installer changed files"
wine reg add "$uninstall_key\\BLOK Packer" /v DisplayVersion /d "$version" /f >/dev/null 2>&1
registry_state | diff "$scratch/registry-upgraded" - >&2 || fail "the refused installer changed the registry"

echo "== Uninstall after the upgrade"
wine "$installed/Uninstall.exe" /S
wait_for test ! -e "$installed" || fail "left behind: $(cd "$installed" && find . -mindepth 1)"
wait_for test ! -e "$programs/BLOK Packer" || fail "the Start menu folder is left"
registry_state | diff "$scratch/registry-before" - >&2 || fail "the registry differs from before the first install"
file_state | diff "$scratch/files-before" - >&2 || fail "files differ from before the first install"
echo "test-upgrade: $old_version to $version upgrades cleanly, on Debian and on Windows"

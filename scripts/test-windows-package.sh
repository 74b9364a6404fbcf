#!/usr/bin/env bash
# Packs the Windows build of the window (build/windows-window, built by
# scripts/test-cross.sh) into its ZIP and its installer and checks them under
# wine: the programs import only DLLs that come with Windows; the ZIP holds
# what it should, with a README for Windows; the installer, run silently,
# installs the programs, the Start menu shortcut and the "Open with" entries
# for .tex, .bmp and .png without changing anything else in the types' keys;
# the installed blokpack.exe, given a texture as its argument, writes the
# picture that the installed blokconv.exe writes; and the uninstaller, run
# silently, leaves no file, shortcut or registry key of the installation
# behind.
#
# Runs in the wine prefix and with the wineserver of the caller
# (scripts/test-cross.sh): WINEPREFIX must be set.
set -euo pipefail
cd "$(dirname "$0")/.."
: "${WINEPREFIX:?the wine prefix to install into}"
export WINEDEBUG=-all
build=build/windows-window
scratch=$(mktemp -d)
xvfb=
trap 'rm -rf "$scratch"; [ -z "$xvfb" ] || kill "$xvfb"' EXIT

fail() {
  echo "test-windows-package: $*" >&2
  exit 1
}

SCRATCH=$scratch
. scripts/wine-install-state.sh

# The version the build was configured with, from the CMake project.
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")

echo "== Windows packages"
# Packed as the release packs them, so that the release test can compare
# them (scripts/test-release.sh).
(. scripts/reproducible-env.sh && cd "$build" && cpack >/dev/null)
zip=$(ls "$build"/BlokPacker-*-win64.zip)
installer=$(ls "$build"/BlokPacker-*-win64.exe)
ls -l "$zip" "$installer" | awk '{ print $5, $NF }'

# The DLLs each program imports, all shipped with Windows: not Qt's, not the
# compiler's runtime (libstdc++, libgcc, winpthread). A new name here fails
# until it is known to be one of Windows' own.
system_dlls=' advapi32 authz comdlg32 d3d11 d3d9 dwmapi dwrite dxgi gdi32 imm32 kernel32 msvcrt netapi32 ntdll ole32 oleaut32 setupapi shcore shell32 shlwapi user32 userenv uxtheme version winmm ws2_32 wtsapi32 '
unzip -q "$zip" -d "$scratch/zip"
root=$(ls -d "$scratch"/zip/*/)
for exe in blokpack.exe blokconv.exe; do
  while read -r dll; do
    name=$(echo "${dll%.dll}" | tr '[:upper:]' '[:lower:]')
    [[ $system_dlls == *" $name "* || $name == api-ms-win-* ]] || fail "$exe imports $dll"
  done < <(x86_64-w64-mingw32-objdump -p "$root/bin/$exe" | awk '/DLL Name:/ { print $3 }')
done

expected_files=$'LICENSE.txt\nREADME.txt\nbin/blokconv.exe\nbin/blokpack.exe'
files=$(cd "$root" && find . -type f ! -path './licenses/*' | sed 's|^\./||' | LC_ALL=C sort)
[ "$files" = "$expected_files" ] || fail "the ZIP holds"$'\n'"$files"
for licence in qt/LGPL-3.0-only.txt libspng/LICENSE libdeflate/COPYING zlib-mingw-w64/copyright; do
  [ -f "$root/licenses/$licence" ] || fail "the ZIP has no licenses/$licence"
done
# The notice: BLOK Packer's licence, and where the release keeps what
# relinking blokpack.exe takes.
for text in 'BLOK Packer is free software under the MIT licence' "blokpack-$version.tar.gz" \
  'qt6-base-source/' 'scripts/build-qt-windows.sh'; do
  grep -qF "$text" "$root/LICENSE.txt" || fail "LICENSE.txt does not say '$text'"
done
! grep -q '@[A-Z_]*@' "$root/LICENSE.txt" || fail "LICENSE.txt has a field not filled in"
# The README is written for Windows users, who may read it in Notepad: CR LF
# at the end of every line, none of the Linux README's Markdown headings,
# code fences or build steps, and the programs by their Windows names.
readme=$root/README.txt
for text_file in "$readme" "$root/LICENSE.txt"; do
  ! grep -n -v $'\r$' "$text_file" || fail "$(basename "$text_file") has the lines above not ending in CR LF"
done
! grep -n -E '^(#|```|~~~)' "$readme" || fail "README.txt has the Markdown above"
! grep -n -i -w -E 'apt|apt-get|cmake' "$readme" || fail "README.txt has the build steps above"
for text in "BLOK Packer $version" 'blokpack.exe' 'blokconv.exe'; do
  grep -qF "$text" "$readme" || fail "README.txt does not say '$text'"
done
! grep -q '@[A-Z_]*@' "$readme" || fail "README.txt has a field not filled in"

# Each program's and the installer's version, as Explorer shows it under
# Properties > Details.
for exe in "$root/bin/blokpack.exe" "$root/bin/blokconv.exe" "$installer"; do
  details=$(scripts/pe-version.py "$exe") || fail "$(basename "$exe") has no version resource"
  for field in "ProductVersion: $version" "FileVersion: $version" "ProductName: BLOK Packer"; do
    grep -qxF "$field" <<<"$details" || fail "$(basename "$exe") has no '$field' in:"$'\n'"$details"
  done
done
grep -qxF "FixedFileVersion: $version.0" <<<"$(scripts/pe-version.py "$root/bin/blokpack.exe")" ||
  fail "blokpack.exe's fixed version is not $version.0"

# Windows has keys of its own for .bmp and .png, which wine lacks: here one
# with a default program and one with another program under Open with. The
# install must leave them as they are, and the uninstall must keep them,
# while it removes the .tex key the install made.
wine reg add 'HKLM\Software\Classes\.bmp' /ve /d Paint.Picture /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Classes\.bmp' /v 'Content Type' /d image/bmp /f >/dev/null 2>&1
wine reg add 'HKLM\Software\Classes\.png\OpenWithProgids' /v Another.Png /d '' /f >/dev/null 2>&1

# What the prefix holds before the install: the uninstall must come back to
# it.
registry_state >"$scratch/registry-before"
file_state >"$scratch/files-before"

echo "== Installer: silent install under wine"
wine "$installer" /S
installed="$(windows_folder ProgramW6432)/BLOK Packer"
for file in bin/blokpack.exe bin/blokconv.exe README.txt LICENSE.txt Uninstall.exe; do
  [ -f "$installed/$file" ] || fail "not installed: $file"
done
start_menu="$(windows_folder ProgramData)/Microsoft/Windows/Start Menu/Programs/BLOK Packer"
[ -f "$start_menu/BLOK Packer.lnk" ] || fail "no Start menu shortcut in $start_menu"

registry_state >"$scratch/registry-installed"
# One entry among the installed programs, named without the version, which
# has a field of its own.
entry='[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows\CurrentVersion\Uninstall\BLOK Packer]'
grep -iF -A20 "$entry" "$scratch/registry-installed" | sed '/^$/q' >"$scratch/entry"
grep -qx '"DisplayName"="BLOK Packer"' "$scratch/entry" || fail "the installed programs' entry is not named 'BLOK Packer'"
grep -qx "\"DisplayVersion\"=\"$version\"" "$scratch/entry" || fail "the installed programs' entry has not version $version"
# The "Open with" keys: the window for each type, and each type among
# those the program's own key takes.
for key in \
  '[HKEY_LOCAL_MACHINE\Software\Classes\Applications\blokpack.exe\shell\open\command]' \
  '[HKEY_LOCAL_MACHINE\Software\Classes\BLOKPacker.Texture\shell\open\command]' \
  '[HKEY_LOCAL_MACHINE\Software\Classes\BLOKPacker.Bitmap\shell\open\command]' \
  '[HKEY_LOCAL_MACHINE\Software\Classes\BLOKPacker.Png\shell\open\command]'; do
  grep -qiF -A1 "$key" "$scratch/registry-installed" || fail "no key $key"
done
for type in tex bmp png; do
  grep -iF -A3 "[HKEY_LOCAL_MACHINE\\Software\\Classes\\.$type\\OpenWithProgids]" "$scratch/registry-installed" |
    grep -q '"BLOKPacker\.' || fail ".$type does not offer the window in Open with"
  grep -iF -A4 '[HKEY_LOCAL_MACHINE\Software\Classes\Applications\blokpack.exe\SupportedTypes]' "$scratch/registry-installed" |
    grep -qxF "\".$type\"=\"\"" || fail "the program's key does not take .$type"
done
# Under the types' own keys, only those entries: no default taken, and none
# of the installer's notes to itself.
diff <(type_keys "$scratch/registry-before") <(type_keys "$scratch/registry-installed") >&2 ||
  fail "the install changed the types' keys as above"

echo "== The installed blokpack.exe on a texture given as its argument"
# The shipped program has Windows' own platform only: it gets a display.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" 2>/dev/null &
xvfb=$!
wait_for test -s "$scratch/display" || fail "Xvfb did not start"
export DISPLAY=":$(cat "$scratch/display")"
mkdir -p "$scratch/window" "$scratch/console"
scripts/make-sample-texture.sh "$scratch/window/sample.tex"
cp "$scratch/window/sample.tex" "$scratch/console/sample.tex"
wine "$installed/bin/blokconv.exe" unpack "$(winepath -w "$scratch/console/sample.tex")" >/dev/null
wine "$installed/bin/blokpack.exe" "$(winepath -w "$scratch/window/sample.tex")" &
window=$!
picture='sample.tex$7$-2.bmp'
# The picture takes its name only once it is complete.
wait_for test -e "$scratch/window/$picture" || fail "the window wrote no picture"
wine taskkill /F /IM blokpack.exe >/dev/null 2>&1 || true
wait "$window" || true
cmp "$scratch/window/$picture" "$scratch/console/$picture" || fail "the window's picture differs from blokconv's"

echo "== Uninstaller: silent uninstall under wine"
wine "$installed/Uninstall.exe" /S
# The uninstaller runs from a copy of itself, so that it can delete its own
# file: the command returns before it is done.
wait_for test ! -e "$installed" || fail "left behind: $(cd "$installed" && find . -mindepth 1)"
wait_for test ! -e "$start_menu" || fail "the Start menu folder is left"
registry_state >"$scratch/registry-after"
diff "$scratch/registry-before" "$scratch/registry-after" || fail "the registry differs from before the install"
file_state >"$scratch/files-after"
diff "$scratch/files-before" "$scratch/files-after" || fail "files differ from before the install"
wine reg delete 'HKLM\Software\Classes\.bmp' /f >/dev/null 2>&1
wine reg delete 'HKLM\Software\Classes\.png' /f >/dev/null 2>&1
echo "Windows packages: ZIP and installer checked"

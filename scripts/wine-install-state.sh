# Functions for the tests that install BLOK Packer into a wine prefix
# (scripts/test-windows-package.sh, scripts/test-upgrade.sh): what the prefix
# holds, to compare before an install with after the uninstall, and where
# the installer puts things. Sourced; WINEPREFIX must be set, and SCRATCH a
# folder of the caller's.

# The registry under HKLM\Software and HKCU\Software as text. Wine's own
# keys (Software\Wine: what it notes of a display the first time a program
# draws on it) are not the installation's, nor are the machine's network
# cards, which wine notes under CurrentVersion\NetworkCards the first time
# a program asks.
registry_state() {
  local key
  for key in 'HKLM\Software' 'HKCU\Software'; do
    wine reg export "$key" "$(winepath -w "$SCRATCH/export.reg")" /y >/dev/null 2>&1
    iconv -f UTF-16LE -t UTF-8 "$SCRATCH/export.reg" | tr -d '\r' |
      awk '/^\[/ { wine = index($0, "\\Software\\Wine") > 0 || index($0, "\\CurrentVersion\\NetworkCards") > 0 } !wine'
  done
}

# The values under the keys of the types the installer offers "Open with"
# for (.tex, .bmp and .png, in the machine's and the user's classes, with
# their subkeys), from a registry_state file, one line each with its key:
# all but the installer's own names in OpenWithProgids, the only values it
# may add there. The same lines before an install and after it mean that it
# changed no type's default and keeps nothing else of its own where
# regedit and other programs look at a type.
type_keys() {
  awk '/^\[/ { key = tolower($0); type = key ~ /\\software\\classes\\\.(tex|bmp|png)(\\|\])/
              ours = key ~ /\\openwithprogids\]$/; next }
       type && NF && !(ours && /^"BLOKPacker\./) { print key " " $0 }' "$1"
}

# Every file and folder of drive C: but Windows' own and the temporary ones.
file_state() {
  (cd "$WINEPREFIX/drive_c" && find . ! -path './users/*/Temp*' ! -path './windows/*' | LC_ALL=C sort)
}

# A Windows folder variable (ProgramW6432, ProgramData) as a Linux path.
windows_folder() {
  winepath -u "$(wine cmd /c "echo %$1%" 2>/dev/null | tr -d '\r')"
}

# Waits up to 60 s for a command to succeed.
wait_for() {
  local tries=0
  until "$@"; do
    ((++tries < 120)) || return 1
    sleep 0.5
  done
}

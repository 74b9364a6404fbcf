#!/usr/bin/env bash
# blokconv end to end: batch output, the error rule, pack after unpack.
# BLOKCONV_EMULATOR, when set, runs the program (wine, qemu-user): line ends
# may then come as CR LF, and the checks compare without the CR.
set -euo pipefail
: "${BLOKCONV:?set BLOKCONV to the blokconv binary}"
read -r -a emulator <<<"${BLOKCONV_EMULATOR:-}"
blokconv() { "${emulator[@]}" "$BLOKCONV" "$@"; }
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
# Windows words the system's reasons its own way (and wine its own again): there
# the reason after an open error is only required to be there.
missing_reason='No such file or directory'
[[ ${emulator[0]:-} == *wine* ]] && missing_reason='<reason>'
check() {  # check DESCRIPTION EXPECTED ACTUAL
  local actual=${3//$'\r'/}
  if [[ ${emulator[0]:-} == *wine* ]]; then
    actual=$(sed -E 's/(Cannot open file): .+\.$/\1: <reason>./' <<<"$actual")
  fi
  if [ "$2" != "$actual" ]; then
    printf 'FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$actual"
    failures=$((failures + 1))
  fi
}

"$root/scripts/make-sample-texture.sh" a.tex
cp a.tex b.tex
printf 'not a texture' > notes.txt

out=$(blokconv unpack a.tex notes.txt b.tex)
check "unpack prints each line in order" $'a.tex$7$-2.bmp\nnotes.txt is not a BLOK file.\nb.tex$7$-2.bmp' "$out"

set +e
out=$(blokconv unpack a.tex missing.tex b.tex 2>err.txt); status=$?
set -e
check "an error ends the batch with status 1" 1 "$status"
check "lines before the error are printed" 'a.tex$7$-2.bmp' "$out"
check "the error goes to stderr, file first, with the reason" "missing.tex: Cannot open file: $missing_reason." "$(cat err.txt)"

cp a.tex original.tex
out=$(blokconv pack 'a.tex$7$-2.bmp' 'plain.bmp' 2>&1 || true)
check "pack stops at an unreadable picture" $'a.tex\nplain.bmp: Cannot open file: '"$missing_reason." "$out"
check "pack restores the texture byte for byte" "$(od -An -tx1 original.tex)" "$(od -An -tx1 a.tex)"

blokconv --help | grep -q 'blokconv unpack FILE' || { echo "FAIL: --help"; failures=$((failures + 1)); }
set +e
blokconv >/dev/null 2>&1; status=$?
set -e
check "no arguments is a usage error" 2 "$status"

# Names outside any 8-bit code page; unpacking again over the picture.
name='Текстура 紋理.tex'
cp original.tex "$name"
blokconv unpack "$name" >/dev/null
blokconv unpack "$name" >/dev/null
rm "$name"
out=$(blokconv pack "$name\$7\$-2.bmp")
check "a non-Latin name packs back" "$name" "$out"
check "the non-Latin texture comes back byte for byte" "$(od -An -tx1 original.tex)" "$(od -An -tx1 "$name")"

# A signal while a picture is being written: the program ends with the
# shell's status for it and leaves no temporary file. Only where signals are
# POSIX ones and /proc shows the program's open files.
if [[ ${emulator[0]:-} != *wine* && -d /proc/self/fd ]]; then
  mkdir signals
  perl -e 'print "blok", pack("l<5", 0x20000, 4096, 4096, 7, -2), "\0" x (2 * 4096 * 4096)' >signals/big.tex
  # True while the program has a file open in the folder that is not the
  # texture: the picture being written, with or without a name.
  writing() {
    [ -n "$(find /proc/"$1"/fd -lname "$work/signals/*" ! -lname '*/big.tex' 2>/dev/null)" ]
  }
  for signal in INT TERM HUP; do
    files=()
    for _ in $(seq 20); do files+=(signals/big.tex); done
    # A background job of a script ignores SIGINT unless told otherwise.
    (trap - INT; exec "${emulator[@]}" "$BLOKCONV" unpack "${files[@]}" >/dev/null) &
    pid=$!
    for _ in $(seq 2000); do writing "$pid" && break; done
    kill -s "$signal" "$pid"
    set +e
    { wait "$pid"; } 2>/dev/null; status=$?
    set -e
    check "SIG$signal ends the program with the shell's status" "$(( 128 + $(kill -l "$signal") ))" "$status"
    left=$(ls -A signals | grep -vxF -e big.tex -e 'big.tex$7$-2.bmp' || true)
    check "SIG$signal leaves no temporary file" "" "$left"
    rm -f signals/big.tex\$*
  done
fi

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "blokconv: all checks passed"

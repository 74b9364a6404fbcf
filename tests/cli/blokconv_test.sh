#!/usr/bin/env bash
# blokconv end to end: batch output, the error rule, pack after unpack.
set -euo pipefail
: "${BLOKCONV:?set BLOKCONV to the blokconv binary}"
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
failures=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}

"$root/scripts/make-sample-texture.sh" a.tex
cp a.tex b.tex
printf 'not a texture' > notes.txt

out=$("$BLOKCONV" unpack a.tex notes.txt b.tex)
check "unpack prints each line in order" $'a.tex$7$-2.bmp\nnotes.txt is not a BLOK file.\nb.tex$7$-2.bmp' "$out"

set +e
out=$("$BLOKCONV" unpack a.tex missing.tex b.tex 2>err.txt); status=$?
set -e
check "an error ends the batch with status 1" 1 "$status"
check "lines before the error are printed" 'a.tex$7$-2.bmp' "$out"
check "the error goes to stderr, file first, with the reason" 'missing.tex: Cannot open file: No such file or directory.' "$(cat err.txt)"

cp a.tex original.tex
out=$("$BLOKCONV" pack 'a.tex$7$-2.bmp' 'plain.bmp' 2>&1 || true)
check "pack stops at an unreadable picture" $'a.tex\nplain.bmp: Cannot open file: No such file or directory.' "$out"
check "pack restores the texture byte for byte" "$(od -An -tx1 original.tex)" "$(od -An -tx1 a.tex)"

"$BLOKCONV" --help | grep -q 'blokconv unpack FILE' || { echo "FAIL: --help"; failures=$((failures + 1)); }
set +e
"$BLOKCONV" >/dev/null 2>&1; status=$?
set -e
check "no arguments is a usage error" 2 "$status"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "blokconv: all checks passed"

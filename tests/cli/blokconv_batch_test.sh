#!/usr/bin/env bash
# blokconv over folder trees and its messages: one table of whole-process runs.
# Each row runs in a fresh copy of a small tree:
#
#   game/a.tex, game/sub/b.tex     textures (param1 7, param2 -2)
#   game/sub/deep/c.dat            a texture under another name
#   game/notes.txt                 no texture
#   game/sub/fifo                  a named pipe, never read
#   game/link-to-sub -> sub        a link to a folder, not followed
#   pics/x.tex$7$-2.bmp            a picture whose texture's place holds notes (pics/x.tex)
#   pics/y.tex$7$-2.bmp            a picture whose texture does not exist yet
#   pics/plain.bmp                 a picture not named by the convention
#
# A row gives: what it is about, shell commands that change the tree first, the
# command ($B is blokconv), the exit status, stdout, stderr, and a shell check
# that must hold afterwards. `unchanged` checks that the tree is as the setup
# left it.
set -euo pipefail
: "${BLOKCONV:?set BLOKCONV to the blokconv binary}"
: "${BLOK_VERSION:?set BLOK_VERSION to the version of the project}"
root=$(cd "$(dirname "$0")/../.." && pwd)
B=$BLOKCONV
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

template=$scratch/template
mkdir -p "$template/game/sub/deep" "$template/pics"
(
  cd "$template"
  "$root/scripts/make-sample-texture.sh" game/a.tex
  cp game/a.tex game/sub/b.tex
  cp game/a.tex game/sub/deep/c.dat
  printf 'not a texture\n' > game/notes.txt
  mkfifo game/sub/fifo
  ln -s sub game/link-to-sub
  cp game/a.tex pics/x.tex
  cp game/a.tex pics/y.tex
  "$B" unpack -q pics/x.tex pics/y.tex
  printf 'precious notes\n' > pics/x.tex
  rm pics/y.tex
  cp 'pics/y.tex$7$-2.bmp' pics/plain.bmp
)

same() { cmp -s "$1" "$2"; }
is_texture() { [ "$(head -c4 "$1")" = blok ]; }
files() { find "$@" -type f | LC_ALL=C sort; }
snapshot() { find . \( -type f -o -type l \) -printf '%p %s %l\n' | LC_ALL=C sort; }
unchanged() { [ "$(snapshot)" = "$before" ]; }
# Runs a command with its stdout a pipe whose reading end is already closed.
closed_stdout() {
  python3 -c 'import os, subprocess, sys
r, w = os.pipe(); os.close(r)
sys.exit(subprocess.call(sys.argv[1:], stdout=w))' "$@"
}
# Runs a command on a terminal; prints what the terminal showed. The command is
# quoted for bash, so script(1) must run bash whatever the login shell is.
on_terminal() { SHELL=$BASH script -qec "$(printf '%q ' "$@")" /dev/null | tr -d '\r'; }

# Names that break JSON or a terminal when written raw: a byte that is no
# UTF-8, ESC, DEL, a new line, a quote, a backslash and U+009B (the C1 CSI).
hostile_names=($'\xff.tex' $'esc\e[31m.tex' $'del\x7f.tex' $'new\nline.tex' 'quote".tex' 'back\slash.tex'
               $'csi\xc2\x9b2J.tex')
# Reads info --json on stdin as UTF-8 JSON and prints a line per object: how
# its name comes back ("bytes" from "file_bytes", "text" from "file") and its
# kind, or "error". Complains of a name that does not come back as the
# argument in its place, of "file" without U+FFFD beside "file_bytes", and
# of a control character written raw.
json_names() {
  python3 -c 'import json, os, re, sys
text = sys.stdin.buffer.read().decode("utf-8")
if re.search(r"[\x00-\x09\x0b-\x1f\x7f-\x9f]", text): print("a control character written raw")
objects = json.loads(text)
if len(objects) != len(sys.argv) - 1: print(len(objects), "objects for", len(sys.argv) - 1, "names")
for o, expected in zip(objects, sys.argv[1:]):
    by_bytes = "file_bytes" in o
    name = bytes.fromhex(o["file_bytes"]) if by_bytes else o["file"].encode()
    if name != os.fsencode(expected): print("wrong name", repr(name))
    if by_bytes != ("\ufffd" in o["file"]): print("file_bytes without U+FFFD in file, or the other way round")
    print("bytes" if by_bytes else "text", o.get("kind", "error"))' "$@"
}

usage_hint="Try 'blokconv --help' for more information."
refused_x='pics/x.tex$7$-2.bmp: Not replacing pics/x.tex: it is not a BLOK file; --force replaces it.'
three_pictures=$'work/a.tex$7$-2.bmp\nwork/sub/b.tex$7$-2.bmp\nwork/sub/deep/c.dat$7$-2.bmp'
two_pictures=$'work/a.tex$7$-2.bmp\nwork/sub/b.tex$7$-2.bmp'
convention='<texture name>$<param1>$<param2>.bmp or .png'

failures=0
rows=0
row() {  # row ABOUT SETUP COMMAND STATUS STDOUT STDERR CHECK
  local about=$1 setup=$2 command=$3 status=$4 out=$5 err=$6 check=$7
  rows=$((rows + 1))
  local dir=$scratch/row$rows
  cp -a "$template" "$dir"
  (cd "$dir" && eval "$setup")
  local before actual_status=0 actual_out actual_err check_result=holds
  before=$(cd "$dir" && snapshot)
  actual_out=$(cd "$dir" && eval "$command" 2>"$dir.err") || actual_status=$?
  actual_err=$(cat "$dir.err")
  (cd "$dir" && eval "$check") || check_result=fails
  if [ "$actual_status" != "$status" ] || [ "$actual_out" != "$out" ] || [ "$actual_err" != "$err" ] ||
     [ "$check_result" != holds ]; then
    printf 'FAIL: %s\n  command: %s\n' "$about" "$command"
    printf '  status: expected %s, got %s\n' "$status" "$actual_status"
    printf '  stdout: expected %q\n          got %q\n' "$out" "$actual_out"
    printf '  stderr: expected %q\n          got %q\n' "$err" "$actual_err"
    printf '  check %s: %s\n' "$check_result" "$check"
    failures=$((failures + 1))
  fi
}

#   about | setup | command | status | stdout | stderr | check
row 'recursion: sorted, tree mirrored; no texture, pipe and folder link passed over' \
  '' '$B unpack -r -o work game' 0 "$three_pictures" '' \
  '[ "$(files work)" = "$three_pictures" ]'
row 'the pictures pack back into a byte-identical tree' \
  '"$B" unpack -rq -o work game' '$B pack -r -o game2 work/' 0 \
  $'game2/a.tex\ngame2/sub/b.tex\ngame2/sub/deep/c.dat' '' \
  'same game/a.tex game2/a.tex && same game/sub/b.tex game2/sub/b.tex && same game/sub/deep/c.dat game2/sub/deep/c.dat'
row 'PNG: a tree unpacked with --format png packs back into a byte-identical tree' \
  '"$B" unpack -rq --format png -o work game' '$B pack -r -o game2 work/' 0 \
  $'game2/a.tex\ngame2/sub/b.tex\ngame2/sub/deep/c.dat' '' \
  'same game/a.tex game2/a.tex && same game/sub/b.tex game2/sub/b.tex && same game/sub/deep/c.dat game2/sub/deep/c.dat'
row 'PNG: without a command a convention-named PNG in a walked folder is packed' \
  '"$B" unpack -q --format png -o work game/a.tex' '$B work' 0 'work/a.tex' '' 'same work/a.tex game/a.tex'
row 'PNG: a damaged picture fails with a message naming it; nothing is written' \
  '"$B" unpack -q --format png game/a.tex && perl -0777 -pe "substr(\$_, -13, 1) ^= chr(1)" "game/a.tex\$7\$-2.png" > "bad.tex\$7\$-2.png"' \
  '$B pack "bad.tex\$7\$-2.png"' 1 '' "bad.tex\$7\$-2.png: PNG image is not valid: a chunk's CRC does not match its data." \
  unchanged
row 'PNG: unpack does not replace a file that is no PNG' \
  'cp "pics/y.tex\$7\$-2.bmp" "game/a.tex\$7\$-2.png"' '$B unpack --format png game/a.tex' 1 '' \
  'game/a.tex: Not replacing game/a.tex$7$-2.png: it is not a PNG picture; --force replaces it.' unchanged
row 'a texture whose name holds "$" is unpacked with a warning' \
  'cp game/a.tex "d\$x.tex"' '$B unpack --format png "d\$x.tex"' 0 'd$x.tex$7$-2.png' \
  'd$x.tex: the name holds a "$": its picture packs to the name before the first "$", not back to this one.' \
  '[ -f "d\$x.tex\$7\$-2.png" ]'
row '--format takes bmp or png only, and pack has none' '' '$B unpack --format gif game/a.tex; $B pack --format png pics' 2 '' \
  $'blokconv: --format: gif not in {bmp,png}\n'"$usage_hint"$'\nblokconv: The following argument was not expected: --format\n'"$usage_hint" unchanged
row 'without -r a folder is an error naming it' \
  '' '$B unpack game' 1 '' 'game: Cannot open file: Is a directory.' unchanged
row 'pack takes convention names only; a non-texture in the way ends the batch' \
  '' '$B pack -r pics' 1 '' "$refused_x" \
  'unchanged && [ "$(cat pics/x.tex)" = "precious notes" ]'
row '-k reports the refusal and goes on; status 1' \
  '' '$B pack -rk pics' 1 'pics/y.tex' "$refused_x" \
  '[ "$(cat pics/x.tex)" = "precious notes" ] && is_texture pics/y.tex'
row '-f replaces the non-texture' \
  '' '$B pack -r -f pics' 0 $'pics/x.tex\npics/y.tex' '' 'same pics/x.tex game/a.tex && same pics/y.tex game/a.tex'
row '-n keeps every existing output, forced or not' \
  '' '$B pack -r -n -f pics' 0 $'pics/x.tex exists, not replaced.\npics/y.tex' '' \
  '[ "$(cat pics/x.tex)" = "precious notes" ] && is_texture pics/y.tex'
row 'an existing texture is replaced as before' \
  'cp game/a.tex pics/y.tex && printf old >> pics/y.tex' '$B pack "pics/y.tex\$7\$-2.bmp"' 0 'y.tex' '' \
  'same pics/y.tex game/a.tex && [ ! -e pics/y.tex~ ]'
row '--backup keeps the replaced file as NAME~' \
  'cp game/a.tex pics/y.tex && printf old >> pics/y.tex && cp pics/y.tex old.tex' \
  '$B pack --backup "pics/y.tex\$7\$-2.bmp"' 0 'y.tex' '' 'same pics/y.tex game/a.tex && same pics/y.tex~ old.tex'
row 'unpack does not replace a file that is no BMP' \
  'echo notes > "game/a.tex\$7\$-2.bmp"' '$B unpack game/a.tex' 1 '' \
  'game/a.tex: Not replacing game/a.tex$7$-2.bmp: it is not a BMP picture; --force replaces it.' unchanged
row '--dry-run writes nothing and says what it would write' \
  '' '$B unpack -r --dry-run -o work game' 0 \
  $'would write work/a.tex$7$-2.bmp\nwould write work/sub/b.tex$7$-2.bmp\nwould write work/sub/deep/c.dat$7$-2.bmp' '' \
  'unchanged'
row '--dry-run shows refusals, replacements and backups with the status of a real run' \
  'cp game/a.tex pics/y.tex' '$B pack -r -k --dry-run --backup pics' 1 \
  'would replace pics/y.tex, keeping it as pics/y.tex~' "$refused_x" 'unchanged'
row '-k: an unreadable file is reported and the batch goes on' \
  'ln -s nowhere game/sub/broken.tex' '$B unpack -r -k -o work game' 1 "$three_pictures" \
  'game/sub/broken.tex: Cannot open file: No such file or directory.' '[ "$(files work)" = "$three_pictures" ]'
row 'without -k the unreadable file ends the batch' \
  'ln -s nowhere game/sub/broken.tex' '$B unpack -r -o work game' 1 $'work/a.tex$7$-2.bmp\nwork/sub/b.tex$7$-2.bmp' \
  'game/sub/broken.tex: Cannot open file: No such file or directory.' '[ ! -e work/sub/deep ]'
row '--files-from: one name a line, spaces kept' \
  'cp game/a.tex "with space.tex" && printf "%s\n" "with space.tex" game/sub/b.tex > list' \
  '$B unpack --files-from list' 0 $'with space.tex$7$-2.bmp\nb.tex$7$-2.bmp' '' \
  '[ -f "with space.tex\$7\$-2.bmp" ]'
row '--files-from - with -0: a new line inside a name' \
  'cp game/a.tex "$(printf "new\nline.tex")"' '$B pack -0 --files-from - < <(printf "pics/y.tex\$7\$-2.bmp\0") && $B unpack -0 --files-from - < <(printf "new\nline.tex\0")' 0 \
  $'y.tex\nnew\nline.tex$7$-2.bmp' '' '[ -f "$(printf "new\nline.tex\$7\$-2.bmp")" ]'
row '--files-from a process substitution: read to its end, as a pipe has no size' \
  '' '$B unpack --files-from <(printf "%s\n" game/a.tex game/sub/b.tex)' 0 $'a.tex$7$-2.bmp\nb.tex$7$-2.bmp' '' \
  '[ -f "game/sub/b.tex\$7\$-2.bmp" ]'
row '--files-from a named pipe: waits for its writer; a last name without a new line' \
  'mkfifo list.fifo' \
  '{ timeout 10 sh -c "printf game/a.tex > list.fifo" >/dev/null 2>&1 & } && $B unpack --files-from list.fifo' 0 \
  'a.tex$7$-2.bmp' '' '[ -f "game/a.tex\$7\$-2.bmp" ]'
row '--files-from a list that cannot be opened: a usage error naming it' \
  '' '$B unpack --files-from missing.list game/a.tex' 2 '' \
  'missing.list: Cannot open file: No such file or directory.' unchanged
row '--files-from a folder' '' '$B unpack --files-from game' 2 '' 'game: Cannot open file: Is a directory.' unchanged
row '-- ends the options' \
  'cp game/a.tex ./-dash.tex' '$B unpack -- -dash.tex' 0 '-dash.tex$7$-2.bmp' '' '[ -f ./-dash.tex\$7\$-2.bmp ]'
row 'without a command: textures unpacked, convention pictures packed, other files skipped' \
  '' '$B game/a.tex "pics/y.tex\$7\$-2.bmp" game/notes.txt' 0 $'a.tex$7$-2.bmp\ny.tex' \
  "game/notes.txt: skipped: neither a BLOK file nor a picture named $convention." 'same pics/y.tex game/a.tex'
row 'without a command a texture and its picture in one batch: neither overwrites the other' \
  '"$B" unpack -q game/a.tex && cp "game/a.tex\$7\$-2.bmp" edited.bmp' '$B game' 0 \
  $'game/sub/b.tex$7$-2.bmp\ngame/sub/deep/c.dat$7$-2.bmp' \
  $'game/a.tex: skipped: its output game/a.tex$7$-2.bmp is an input of this batch too.\ngame/a.tex$7$-2.bmp: skipped: its output game/a.tex is an input of this batch too.' \
  'same "game/a.tex\$7\$-2.bmp" edited.bmp && same game/a.tex game/sub/b.tex'
row 'without a command folders are walked' \
  '' '$B -o work game' 0 "$three_pictures" '' '[ "$(files work)" = "$three_pictures" ]'
row '-q prints no line per file, -v a summary on stderr' \
  '' '$B unpack -r -q -v -o work game' 0 '' \
  'blokconv: 3 converted, 0 skipped, 1 not a texture, 0 failed, 0 warnings' '[ "$(files work)" = "$three_pictures" ]'
row '-v: one warning and one file not a texture, each in the singular' \
  'cp game/a.tex "d\$x.tex"' '$B unpack -v "d\$x.tex" game/notes.txt' 0 $'d$x.tex$7$-2.bmp\ngame/notes.txt is not a BLOK file.' \
  $'d$x.tex: the name holds a "$": its picture packs to the name before the first "$", not back to this one.\nblokconv: 1 converted, 0 skipped, 1 not a texture, 0 failed, 1 warning' \
  '[ -f "d\$x.tex\$7\$-2.bmp" ]'
row '--version: the version, then the copyright and the licence' '' '$B --version' 0 \
  "blokconv $BLOK_VERSION"$'\nCopyright (C) 2026 the BLOK Packer developers.\nLicense MIT: <https://opensource.org/licenses/MIT>.\nThis is free software: you are free to change and redistribute it.\nThere is NO WARRANTY, to the extent permitted by law.' \
  '' unchanged
row 'an unknown option is a usage error' '' '$B unpack --bogus game' 2 '' \
  $'blokconv: The following argument was not expected: --bogus\n'"$usage_hint" unchanged
row 'the command stands first' '' '$B -r unpack game' 2 '' \
  $'blokconv: the command unpack comes first: blokconv unpack [OPTION]... FILE...\n'"$usage_hint" unchanged
row 'verify stands first too' '' '$B -q verify x.bmp' 2 '' \
  $'blokconv: the command verify comes first: blokconv verify [OPTION]... FILE...\n'"$usage_hint" unchanged
row '-n and --backup exclude each other' '' '$B pack -n --backup pics' 2 '' \
  $'blokconv: --no-clobber excludes --backup\n'"$usage_hint" unchanged
row '--jobs takes a number of files from 1 to 64: 0, a negative, one beyond, junk' '' \
  'for n in 0 -1 65 x; do $B unpack -j "$n" game; done' 2 '' \
  "$(for n in 0 -1 65 x; do printf 'blokconv: --jobs: Value %s not in range 1 to 64\n%s\n' "$n" "$usage_hint"; done)" \
  unchanged
row '-j 4 writes and reports as -j 1: a file that fails among others, -k' \
  'head -c 30 game/a.tex > game/sub/cut.tex' '$B unpack -r -k -j 4 -o work game' 1 "$three_pictures" \
  'game/sub/cut.tex: Stream read error.' '[ "$(files work)" = "$three_pictures" ]'
row '-j 4: an error still ends the batch, and nothing after it is written' \
  'head -c 30 game/a.tex > game/sub/cut.tex' '$B unpack -r -j 4 -o work game' 1 "$two_pictures" \
  'game/sub/cut.tex: Stream read error.' '[ "$(files work)" = "$two_pictures" ]'

# Nothing is claimed that did not happen, and a policy holds when the file is
# written.
deep=$(for i in $(seq 17); do printf '%0250d/' "$i"; done)
row 'a folder in the output'"'"'s place: no line says the texture was written' \
  'mkdir pics/y.tex' '$B pack -k "pics/y.tex\$7\$-2.bmp" "pics/x.tex\$7\$-2.bmp"' 1 '' \
  $'pics/y.tex$7$-2.bmp: Cannot create file pics/y.tex: Is a directory.\n'"$refused_x" unchanged
row '--dry-run fails where the real run fails' \
  'head -c 100 game/a.tex > short.tex && printf "XX%098d" 0 > "bad.tex\$1\$2.bmp"' \
  '$B --dry-run -k short.tex "bad.tex\$1\$2.bmp"' 1 '' \
  $'short.tex: Stream read error.\nbad.tex$1$2.bmp: Bitmap image is not valid.' unchanged
row 'the walk reports what it cannot look at' \
  'top=$PWD && mkdir game2 && cd game2 && for i in $(seq 17); do n=$(printf "%0250d" "$i") && mkdir "$n" && cd "$n"; done && cp "$top/game/a.tex" t.tex' \
  '$B unpack -r game2' 1 '' "game2/${deep%/}: Cannot open file: File name too long." unchanged
row 'without a command the output folder inside the walked tree is not walked' \
  '"$B" -q -o game/work game' '$B -o game/work game' 0 \
  $'game/work/a.tex$7$-2.bmp\ngame/work/sub/b.tex$7$-2.bmp\ngame/work/sub/deep/c.dat$7$-2.bmp' '' \
  '[ "$(files game/work)" = "$(sed "s#^work/#game/work/#" <<<"$three_pictures")" ]'
row '--backup replaces a NAME~ that is a link as a name' \
  'cp game/a.tex pics/y.tex && printf "other\n" > other && ln -s ../other pics/y.tex~' \
  '$B pack --backup "pics/y.tex\$7\$-2.bmp"' 0 'y.tex' '' \
  '[ "$(cat other)" = other ] && [ ! -L pics/y.tex~ ] && same pics/y.tex~ game/a.tex'
row '--backup: a failed conversion keeps the output and its older backup' \
  'head -c 100 game/a.tex > s.tex && "$B" unpack -q game/a.tex && mv "game/a.tex\$7\$-2.bmp" "s.tex\$7\$-2.bmp" && echo older > "s.tex\$7\$-2.bmp~"' \
  '$B unpack --backup s.tex' 1 '' 's.tex: Stream read error.' unchanged
row 'a write that fails says why and leaves nothing' \
  '' '(ulimit -f 4 && $B unpack game/a.tex)' 1 '' 'game/a.tex: Stream write error: File too large.' unchanged

# The messages of the command line: each names its file, open and create
# failures say why.
row 'missing file' '' '$B unpack missing.tex' 1 '' 'missing.tex: Cannot open file: No such file or directory.' unchanged
row 'folder' '' '$B pack pics' 1 '' 'pics: Cannot open file: Is a directory.' unchanged
row 'named pipe' '' '$B unpack game/sub/fifo' 1 '' 'game/sub/fifo: Cannot open file: Not a regular file.' unchanged
row 'short payload' 'head -c 100 game/a.tex > short.tex' '$B unpack game/a.tex short.tex' 1 'a.tex$7$-2.bmp' \
  'short.tex: Stream read error.' '[ ! -e "short.tex\$7\$-2.bmp" ]'
row 'bad picture' 'printf "XX%098d" 0 > "bad.tex\$1\$2.bmp"' '$B pack "bad.tex\$1\$2.bmp"' 1 '' \
  'bad.tex$1$2.bmp: Bitmap image is not valid.' unchanged
row 'bad number' 'cp "pics/y.tex\$7\$-2.bmp" "a\$b.tex\$7\$-2.bmp"' '$B pack "a\$b.tex\$7\$-2.bmp"' 1 '' \
  "a\$b.tex\$7\$-2.bmp: 'b.tex' is not a valid integer value." unchanged
row 'cannot create the output' \
  'cp game/a.tex ro.tex && : > "ro.tex\$7\$-2.bmp" && chmod 444 "ro.tex\$7\$-2.bmp"' '$B unpack ro.tex' 1 '' \
  'ro.tex: Cannot create file ro.tex$7$-2.bmp: Permission denied.' unchanged
row 'a name that does not follow the convention is skipped with a warning' \
  '' '$B pack pics/plain.bmp' 0 '' "pics/plain.bmp: skipped: the name does not follow $convention." unchanged
row 'empty file list' '' '$B pack' 2 '' $'blokconv: no FILE given\n'"$usage_hint" unchanged
row 'stdout a closed pipe: the batch ends with a message' \
  '' 'closed_stdout $B unpack game/a.tex game/sub/b.tex' 1 '' 'standard output: Stream write error: Broken pipe.' \
  '[ -f "game/a.tex\$7\$-2.bmp" ] && [ ! -e "game/sub/b.tex\$7\$-2.bmp" ]'
row 'stdout on a full disk' \
  '' '$B unpack game/a.tex > /dev/full' 1 '' 'standard output: Stream write error: No space left on device.' \
  '[ -f "game/a.tex\$7\$-2.bmp" ]'
row 'control characters in a name are escaped on a terminal' \
  '' 'on_terminal $B unpack "$(printf "bell\a.tex")"' 1 'bell\x07.tex: Cannot open file: No such file or directory.' '' \
  unchanged

make_hostile='for name in "${hostile_names[@]}"; do cp game/a.tex "$name"; done'
hostile_kinds=$'bytes BLOK texture\ntext BLOK texture\ntext BLOK texture\ntext BLOK texture\ntext BLOK texture\ntext BLOK texture\ntext BLOK texture\nbytes error'
row 'info --json is JSON for any name; a name that is no UTF-8 comes back by its bytes' \
  "$make_hostile" \
  '$B info --json "${hostile_names[@]}" "$(printf "gone\xff")" | json_names "${hostile_names[@]}" "$(printf "gone\xff")"' \
  1 "$hostile_kinds" $'gone\xff: Cannot open file: No such file or directory.' unchanged
row 'info --json on a terminal: the same JSON, not escaped a second time' \
  "$make_hostile" \
  'on_terminal bash -c "\"\$0\" info --json \"\$@\" 2>/dev/null" $B "${hostile_names[@]}" "$(printf "gone\xff")" |
   json_names "${hostile_names[@]}" "$(printf "gone\xff")"' \
  1 "$hostile_kinds" '' unchanged

# --help, the man page and the command line's reference name the same options.
help=$("$B" --help)
man_page=$(sed 's/\\-/-/g' "$root/cli/blokconv.1.in")
reference=$(cat "$root/docs/command-line.md")
for option in $(grep -oE -- '(^| )--?[a-z0-9][a-z-]*' <<<"$help" | sort -u); do
  for source in man_page reference; do
    if ! grep -qE -- "(^|[^a-z0-9-])$option([^a-z0-9-]|\$)" <<<"${!source}"; then
      echo "FAIL: $option is in --help but not in the $source"
      failures=$((failures + 1))
    fi
  done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures of $rows rows or checks failed"
  exit 1
fi
echo "blokconv batches: all $rows rows passed"

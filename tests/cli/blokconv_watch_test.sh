#!/usr/bin/env bash
# blokconv watch on Linux's own folder watch: pictures saved the ways paint
# programs save them are packed exactly once per save, from the whole
# picture. Each save is timed from its end to the texture's line; the times
# are printed, not checked, and every wait for an outcome has a deadline of
# 10 s, far beyond what any save needs.
set -euo pipefail
: "${BLOKCONV:?set BLOKCONV to the blokconv binary}"
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
failures=0
check() {  # check DESCRIPTION EXPECTED ACTUAL
  if [ "$2" != "$3" ]; then
    printf 'FAIL: %s\n  expected: %q\n  actual:   %q\n' "$1" "$2" "$3"
    failures=$((failures + 1))
  fi
}
now_ms() { date +%s%3N; }
# Waits until the command succeeds, for at most 10 s.
wait_for() {
  local deadline=$(($(now_ms) + 10000))
  until "$@"; do
    if [ "$(now_ms)" -gt "$deadline" ]; then return 1; fi
    sleep 0.02
  done
}
lines_at_least() { [ "$(wc -l <"$1")" -ge "$2" ]; }
# Starts blokconv watch with the arguments, in the background, stdout to
# out.txt and stderr to err.txt, and waits until it says it watches. A
# background job of a script ignores SIGINT unless told otherwise. The
# command in as_user, if any, runs it as another user.
as_user=()
start_watch() {
  : >out.txt
  : >err.txt
  (trap - INT; exec "${as_user[@]}" "$BLOKCONV" watch "$@" >out.txt 2>err.txt) &
  pid=$!
  wait_for grep -q 'watching' err.txt || { echo "FAIL: the watch did not start: $(cat err.txt)"; exit 1; }
}
stop_watch() {
  # A watch that has ended already is not signalled: wait tells how it ended.
  kill -s "${1:-INT}" "$pid" 2>/dev/null || true
  set +e
  { wait "$pid"; } 2>/dev/null
  status=$?
  set -e
  pid=
}
# Waits for the next line on stdout and sets latency to the milliseconds
# since the save ended.
packed_since() {  # packed_since LINES-BEFORE SAVE-END-MS
  if wait_for lines_at_least out.txt $(($1 + 1)); then
    latency=$(($(now_ms) - $2))
  else
    latency=none
  fi
}

# A picture that packs to pics/wall.tex, and three edits of it, each with a
# few pixels of its own changed, kept outside the watched folder.
mkdir pics edits
"$root/scripts/make-sample-texture.sh" pics/wall.tex
"$BLOKCONV" unpack -q pics/wall.tex
picture='pics/wall.tex$7$-2.bmp'
for edit in 1 2 3; do
  perl -0777 -pe "substr(\$_, 54 + 3 * $edit * 100, 9) = \"\\xff\" x 9" "$picture" >"edits/$edit.bmp"
done

# The ways of saving.
rename_over() {  # a temporary file beside the picture renamed over it
  cp "$1" "pics/.wall.bmp.tmp"
  mv "pics/.wall.bmp.tmp" "$2"
}
in_three_writes() {  # the picture emptied and written in three chunks, 200 ms apart, by one writer
  python3 - "$1" "$2" <<'EOF'
import sys, time
data = open(sys.argv[1], 'rb').read()
third = len(data) // 3
with open(sys.argv[2], 'r+b') as picture:
    picture.truncate(0)
    for i, chunk in enumerate((data[:third], data[third:2 * third], data[2 * third:])):
        if i:
            time.sleep(0.2)
        picture.write(chunk)
        picture.flush()
print(int(time.time() * 1000))
EOF
}
copied_in() { cp "$1" "$2"; }

start_watch pics
sleep 0.5
check "nothing is packed at the start" "" "$(cat out.txt)"
saves=0
for save in "rename_over 1" "in_three_writes 2" "copied_in 3"; do
  read -r how edit <<<"$save"
  target=$picture
  [ "$how" = copied_in ] && target='pics/new.tex$1$2.bmp'
  before=$(wc -l <out.txt)
  # A save that ends before its command does (a writer's exit takes time)
  # says when it ended.
  ended=$("$how" "edits/$edit.bmp" "$target")
  packed_since "$before" "${ended:-$(now_ms)}"
  saves=$((saves + 1))
  # Another second for a second pack, which must not come.
  sleep 1
  echo "blokconv watch: $how: packed after $latency ms"
  check "$how: one pack" "$saves" "$(wc -l <out.txt)"
  check "$how: the texture holds the whole picture" "$target: identical to ${target%%\$*}" \
    "$("$BLOKCONV" verify "$target")"
done
check "the lines name the textures" $'pics/wall.tex\npics/wall.tex\npics/new.tex' "$(cat out.txt)"
# The second save also takes the first one's pixels back.
check "the warnings name the pixels changed, and nothing else" \
  "$(printf '%s\n' "$picture: 3 pixels changed, in x 36 to 38, y 46." \
    "$picture: 6 pixels changed, in x 8 to 38, y 44 to 46.")" \
  "$(grep -v watching err.txt || true)"

# A picture that cannot be read: one error, then nothing until it changes.
printf 'not a picture, and never was one' >"$picture"
wait_for grep -q 'Bitmap image is not valid' err.txt
touch -a "$picture"
chmod 600 "$picture"
sleep 1
check "a picture that cannot be read is reported once" 1 "$(grep -c 'not valid' err.txt)"
before=$(wc -l <out.txt)
cp "edits/1.bmp" "$picture"
packed_since "$before" "$(now_ms)"
check "once it changes again it is packed" pics/wall.tex "$(tail -n 1 out.txt)"

# The folder removed and made again, with the picture copied back.
before=$(wc -l <out.txt)
rm -rf pics
mkdir pics
cp "edits/2.bmp" "$picture"
packed_since "$before" "$(now_ms)"
echo "blokconv watch: folder made again: packed after $latency ms"
check "a folder made again is watched again" pics/wall.tex "$(tail -n 1 out.txt)"

# A picture held open for writing (descriptor 3 of this shell) past the 2 s
# after which a picture whose writer never closes it is packed: packed with a
# warning. Where a lease cannot tell that a program holds a file open for
# writing (a file system without leases), the watch cannot either.
still_open="$picture: still open for writing by another program and may be incomplete; it will be packed again when closed, if it changes."
leases_tell() {  # leases_tell FILE, while this shell holds FILE open for writing
  python3 - "$1" <<'EOF'
import errno, fcntl, os, sys
try:
    fcntl.fcntl(os.open(sys.argv[1], os.O_RDONLY), fcntl.F_SETLEASE, fcntl.F_RDLCK)
except OSError as error:
    sys.exit(0 if error.errno == errno.EAGAIN else 1)
sys.exit(1)
EOF
}
exec 3<>"$picture"
if leases_tell "$picture"; then
  held_checked=yes
  # Written whole and held: its close changes nothing and packs nothing.
  cat edits/1.bmp >&3
  before=$(wc -l <out.txt)
  packed_since "$before" "$(now_ms)"
  echo "blokconv watch: held open: packed after $latency ms"
  exec 3>&-
  sleep 1
  check "a picture held open is packed with a warning; its close without a change packs nothing" \
    "1 $still_open $picture: identical to pics/wall.tex" \
    "$(($(wc -l <out.txt) - before)) $(grep 'still open' err.txt || true) $("$BLOKCONV" verify "$picture")"
else
  held_checked=
  exec 3>&-
  echo "blokconv watch: no leases here: pictures held open are not checked"
fi

stop_watch INT
check "Ctrl+C ends the watch with the shell's status for it" 130 "$status"

# A writer that sizes the picture first and fills it in two parts, holding it
# open past the 2 s: packed as it stands, with a warning, and again once
# closed; --once ends only then.
if [ -n "$held_checked" ]; then
  start_watch --once pics
  exec 3<>"$picture"
  perl -e 'truncate(STDOUT, 0) && truncate(STDOUT, $ARGV[0]) or die "$!"' "$(wc -c <edits/3.bmp)" >&3
  head -c 1000 edits/3.bmp >&3
  packed_since 0 "$(now_ms)"
  check "a picture held open is packed as it stands, with a warning, and --once goes on" \
    "1 $still_open running" \
    "$(wc -l <out.txt) $(grep 'still open' err.txt || true) $(kill -0 "$pid" 2>/dev/null && echo running)"
  tail -c +1001 edits/3.bmp >&3
  exec 3>&-
  set +e
  wait "$pid"
  status=$?
  set -e
  pid=
  check "once closed it is packed again, whole, without a warning, and --once ends" \
    "0 2 $picture: identical to pics/wall.tex 1" \
    "$status $(wc -l <out.txt) $("$BLOKCONV" verify "$picture") $(grep -c 'still open' err.txt)"
fi

# --once ends after the first texture; --pack-now packs what is there.
start_watch --once --pack-now pics
set +e
wait "$pid"
status=$?
set -e
pid=
check "--pack-now packs at the start, and --once ends after it" "0 pics/wall.tex" "$status $(cat out.txt)"

# Subfolders with -r, those made later included.
start_watch -r pics
mkdir -p pics/sub/deeper
sleep 0.2
before=$(wc -l <out.txt)
cp "edits/3.bmp" 'pics/sub/deeper/deep.tex$0$0.bmp'
packed_since "$before" "$(now_ms)"
check "-r watches subfolders made later" pics/sub/deeper/deep.tex "$(tail -n 1 out.txt)"
stop_watch TERM
check "SIGTERM ends the watch with the shell's status for it" 143 "$status"

# A watch that cannot be set up says why and ends with status 1.
run() {  # run COMMAND...: sets status and err
  set +e
  "$@" >/dev/null 2>err.txt
  status=$?
  set -e
  err=$(cat err.txt)
}
run "$BLOKCONV" watch missing
check "a missing folder" "1 missing: Cannot watch folder: No such file or directory." "$status $err"
run "$BLOKCONV" watch pics/wall.tex
check "a file that is no picture" "1 pics/wall.tex: Cannot watch folder: Not a directory." "$status $err"
# The limit of watches, set low in a user namespace of this test's own.
if unshare -U -r true 2>/dev/null; then
  run unshare -U -r sh -c 'echo 1 >/proc/sys/user/max_inotify_watches && exec "$0" watch -r pics' "$BLOKCONV"
  check "the system's limit of watches" \
    "1 pics: Cannot watch folder pics/sub: the system's limit of folder watches is reached (fs.inotify.max_user_watches)" \
    "$status $err"
else
  echo "blokconv watch: no user namespaces here: the limit of watches is not checked"
fi
# A folder its user may not read; root reads every folder, so the program
# runs as nobody there.
mkdir locked
chmod 000 locked
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  chmod 755 "$work"
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
fi
run "${as_user[@]}" "$BLOKCONV" watch locked
check "an unreadable folder" "1 locked: Cannot watch folder: Permission denied." "$status $err"

# A subfolder that may not be read, made while watch -r runs: named with
# why, and left out; the watch goes on. As nobody where the test is root, in
# a folder of nobody's.
mkdir tree
if [ "${#as_user[@]}" -ne 0 ]; then chown 65534:65534 tree; fi
start_watch -r tree
mkdir -m 000 tree/locked
wait_for grep -q 'tree/locked' err.txt || true
before=$(wc -l <out.txt)
cp edits/1.bmp 'tree/new.tex$1$2.bmp'
packed_since "$before" "$(now_ms)"
stop_watch TERM
check "a subfolder made unreadable is named with why, and a later save is packed" \
  "tree/locked: Cannot watch folder: Permission denied. tree/new.tex 143" \
  "$(grep -v watching err.txt) $(tail -n 1 out.txt) $status"

if [ "$failures" -ne 0 ]; then exit 1; fi
echo "blokconv watch: all checks passed"

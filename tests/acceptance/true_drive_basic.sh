#!/usr/bin/env bash
# The processor-level 1541 used from BASIC: kolvo-run --true-drive types the
# commands at the READY prompt, the KERNAL talks to the drive's own DOS over
# the serial lines, and the text screen at the end of the run is compared
# with what the C64 must print. Images come from Debian's cc1541, and what
# the drive writes must read back in cc1541 and cbmconvert.
# Usage: true_drive_basic.sh KOLVO_RUN CASE
#   CASE: programs | errors | format
set -euo pipefail
run=$1
case_name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/xdg"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need() {
  command -v "$1" >/dev/null && return
  [ "${CI:-}" = true ] && fail "$1 is not installed"
  echo "SKIP: $1 is not installed"
  exit 77
}

# c64 IMAGE FRAMES TEXT: a new machine with IMAGE in drive 8 types TEXT once
# READY shows and runs for FRAMES frames in all (the real drive takes its
# time: a block a few hundredths of a second, a format about a minute); its
# screen at the end goes to $work/screen without the empty rows below the
# last printed line.
c64() {
  local image=$1 frames=$2 text=$3
  "${as_user[@]}" "$run" --true-drive --drive8 "$image" --type "$text" --frames "$frames" --dump-screen \
    >"$work/raw" 2>"$work/stderr" || fail "kolvo-run exited with $? typing '$text': $(cat "$work/stderr")"
  awk '{ row[NR] = $0 } $0 != "" { last = NR } END { for (i = 1; i <= last; ++i) print row[i] }' \
    "$work/raw" >"$work/screen"
}

screen_ends() {
  cat >"$work/expected"
  local rows
  rows=$(wc -l <"$work/expected")
  if ! tail -n "$rows" "$work/screen" | cmp -s - "$work/expected"; then
    echo "--- expected at the bottom of the screen ($1):" >&2
    cat "$work/expected" >&2
    echo "--- the screen:" >&2
    cat "$work/screen" >&2
    fail "$1"
  fi
}

as_user=()

# Program line that shows the drive's reply: number, text, track, sector.
status=$'1 OPEN15,8,15:INPUT#15,A,B$,C,D:PRINTA;B$;C;D:CLOSE15\nRUN\n'

need cc1541
case "$case_name" in
programs)
  need cbmconvert
  (
    cd "$work"
    printf '\001\010\030\010\012\000\231"HELLO FROM DISK"\000\000\000' >hello.prg
    { printf '\001\010\000\000'; head -c 2900 /dev/urandom; } >blob.prg
    cc1541 -q -n 'true drive' -i 'td 2a' -f hello -w hello.prg -f blob -w blob.prg disk.d64 >/dev/null
  ) || fail "cc1541 could not make the image"
  disk=$work/disk.d64
  c64 "$disk" 500 $'LOAD"$",8\nLIST\nLOAD"HELLO",8\nRUN\n'
  screen_ends "directory, then a program loaded and run" <<'EOF'
LIST

0 "TRUE DRIVE      " TD 2A
1    "HELLO"            PRG
12   "BLOB"             PRG
651 BLOCKS FREE.
READY.
LOAD"HELLO",8

SEARCHING FOR HELLO
LOADING
READY.
RUN
HELLO FROM DISK

READY.
EOF
  # Twelve blocks, the whole file: its end pointer is $0801 + 2902.
  c64 "$disk" 1000 $'LOAD"BLOB",8\nPRINTPEEK(45)+256*PEEK(46)\n'
  screen_ends "a binary of twelve blocks" <<'EOF'
PRINTPEEK(45)+256*PEEK(46)
 4951

READY.
EOF
  # A program and a sequential file written by the drive's own DOS.
  c64 "$disk" 1500 $'10 PRINT"SAVED"\nSAVE"NEW",8\nOPEN2,8,2,"LOG,S,W":PRINT#2,"LINE ONE":CLOSE2\n'"$status"
  screen_ends "save and write" <<'EOF'
RUN
 0 OK 0  0
SAVED

READY.
EOF
  mkdir "$work/out"
  (cd "$work/out" && cbmconvert -N -d ../disk.d64 >../cbmconvert.log 2>&1) ||
    fail "cbmconvert could not read the image: $(cat "$work/cbmconvert.log")"
  printf '\001\010\016\010\012\000\231"SAVED"\000\000\000' >"$work/new.expected"
  printf 'LINE ONE\r' >"$work/log.expected"
  cmp "$work/out/new.prg" "$work/new.expected" || fail "the saved program differs"
  cmp "$work/out/log.seq" "$work/log.expected" || fail "the written file differs"
  cmp "$work/out/blob.prg" "$work/blob.prg" || fail "the loaded file was changed"
  # cc1541 finds the map the drive left valid and adds a file by it.
  (cd "$work" && cc1541 -V -f extra -w hello.prg disk.d64 >cc1541.log 2>&1) ||
    fail "cc1541 refused the image the drive wrote: $(cat "$work/cc1541.log")"
  ;;

errors)
  (cd "$work" && printf '\001\010\000\000' >empty.prg &&
    cc1541 -q -n 'locked' -i 'ro 2a' -f x -w empty.prg disk.d64 >/dev/null) || fail "cc1541 could not make an image"
  disk=$work/disk.d64
  c64 "$disk" 600 '1 OPEN15,8,15,"X":INPUT#15,A,B$,C,D:PRINTA;B$;C;D:CLOSE15'$'\nRUN\nLOAD"NOSUCH",8\nLOAD"X",9\n'
  screen_ends "a bad command, a missing file and a missing drive" <<'EOF'
RUN
 31 SYNTAX ERROR 0  0

READY.
LOAD"NOSUCH",8

SEARCHING FOR NOSUCH
?FILE NOT FOUND  ERROR
READY.
LOAD"X",9

SEARCHING FOR X
?DEVICE NOT PRESENT  ERROR
READY.
EOF
  # An image that can only be read is a write-protected disk. Root writes to
  # any file, so root runs a copy of kolvo-run as nobody here.
  cp "$disk" "$work/before.d64"
  chmod a-w "$disk"
  chmod a+rx "$work"
  if [ "$(id -u)" -eq 0 ]; then
    need setpriv
    cp "$run" "$work/kolvo-run"
    chmod a+rx "$work/kolvo-run"
    run=$work/kolvo-run
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
  c64 "$disk" 800 $'10 PRINT"ONE"\nSAVE"NEW",8\n'"$status"
  screen_ends "saving to a write-protected disk" <<'EOF'
RUN
 26 WRITE PROTECT ON 18  1
ONE

READY.
EOF
  cmp -s "$disk" "$work/before.d64" || fail "the write-protected image was changed"
  ;;

format)
  need cbmconvert
  # A blank image (no sync marks anywhere) formatted from BASIC; the format
  # runs on in the drive for about a minute after READY.
  disk=$work/disk.d64
  head -c 174848 /dev/zero >"$disk"
  c64 "$disk" 4000 $'OPEN15,8,15,"N:FRESH DISK,FD":CLOSE15\n'
  # The drive just switched on greets with its DOS version.
  c64 "$disk" 600 "$status"$'LOAD"$",8\nLIST\n'
  screen_ends "the new disk's directory" <<'EOF'
RUN
 73 CBM DOS V2.6 1541 0  0

READY.
LOAD"$",8

SEARCHING FOR $
LOADING
READY.
LIST

0 "FRESH DISK      " FD 2A
664 BLOCKS FREE.
READY.
EOF
  # The independent tools take it as an empty disk.
  mkdir "$work/out"
  (cd "$work/out" && cbmconvert -N -d ../disk.d64 >../cbmconvert.log 2>&1) ||
    fail "cbmconvert could not read the formatted image: $(cat "$work/cbmconvert.log")"
  [ -z "$(ls "$work/out")" ] || fail "cbmconvert found files on the new disk: $(ls "$work/out")"
  printf '\001\010\000\000' >"$work/empty.prg"
  (cd "$work" && cc1541 -V -f first -w empty.prg disk.d64 >cc1541.log 2>&1) ||
    fail "cc1541 refused the formatted image: $(cat "$work/cc1541.log")"
  grep -q '"fresh disk       *" fd 2a' <(cc1541 -v "$disk" 2>&1) || fail "cc1541 does not see the disk name: $(cc1541 -v "$disk" 2>&1)"
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
echo "ok"

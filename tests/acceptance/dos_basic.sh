#!/usr/bin/env bash
# The DOS-level drive used from BASIC, as a person uses it: kolvo-run types
# the commands at the READY prompt and the text screen at the end of the run
# is compared with what the C64 must print. Every run is a new machine, so
# what a run finds on the image was written into the file by an earlier one.
# Usage: dos_basic.sh KOLVO_RUN CASE
#   CASE: programs | sequential_files | errors | cc1541_images | images_for_tools
set -euo pipefail
run=$1
case_name=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Keeps the runs away from the user's card folder.
export XDG_DATA_HOME="$work/xdg"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# A Debian tool the case needs: missing, the case is skipped, or fails in CI.
need() {
  command -v "$1" >/dev/null && return
  [ "${CI:-}" = true ] && fail "$1 is not installed"
  echo "SKIP: $1 is not installed"
  exit 77
}

# c64 IMAGE TEXT [EXTRA_FRAMES]: a new machine with IMAGE in drive 8 types
# TEXT once READY shows, one character a frame, and runs on for the extra
# frames the work needs; its screen at the end goes to $work/screen without
# the empty rows below the last printed line.
c64() {
  local image=$1 text=$2 extra=${3:-0}
  # kolvo-run types at most 256 characters.
  [ "${#text}" -lt 256 ] || fail "test script error: text to type is ${#text} characters long"
  "${as_user[@]}" "$run" --drive8 "$image" --type "$text" --frames $((150 + 2 * ${#text} + extra)) --dump-screen \
    >"$work/raw" 2>"$work/stderr" || fail "kolvo-run exited with $? typing '$text': $(cat "$work/stderr")"
  awk '{ row[NR] = $0 } $0 != "" { last = NR } END { for (i = 1; i <= last; ++i) print row[i] }' \
    "$work/raw" >"$work/screen"
}

# screen_ends WHAT: the screen's last rows are the lines on standard input.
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

# Command prefix that runs kolvo-run as another user; empty: as ourselves.
as_user=()

# Program line that shows the drive's reply: number, text, track, sector.
status=$'1 OPEN15,8,15:INPUT#15,A,B$,C,D:PRINTA;B$;C;D:CLOSE15\nRUN\n'

# pattern COUNT SEED: COUNT bytes of every value, different for each seed.
pattern() {
  local i octal
  for ((i = 0; i < $1; ++i)); do
    printf -v octal '%03o' $(((i * 13 + $2 * 41 + (i >> 7)) & 255))
    printf "\\$octal"
  done
}

case "$case_name" in
programs)
  # An unformatted disk, formatted from BASIC; a program saved, loaded back
  # by the next machine, replaced with "@0:", scratched.
  disk=$work/disk.d64
  head -c 174848 /dev/zero >"$disk"
  c64 "$disk" $'OPEN15,8,15,"N:C64 DISK,XY":CLOSE15\n10 PRINT"ONE"\n20 PRINT"TWO"\nSAVE"PROG",8\n'
  screen_ends "save to a freshly formatted disk" <<'EOF'
SAVE"PROG",8

SAVING PROG
READY.
EOF
  c64 "$disk" $'LOAD"PROG",8\n\x93LIST\nRUN\nLOAD"$",8\nLIST\n'
  screen_ends "the program loads back and the directory lists it" <<'EOF'
LIST

10 PRINT"ONE"
20 PRINT"TWO"
READY.
RUN
ONE
TWO

READY.
LOAD"$",8

SEARCHING FOR $
LOADING
READY.
LIST

0 "C64 DISK        " XY 2A
1    "PROG"             PRG
663 BLOCKS FREE.
READY.
EOF
  # A longer program (its end moved on by 1024 bytes: 1039 bytes, 5 blocks)
  # is refused under the same name, then replaces the old one with "@0:".
  c64 "$disk" $'10 PRINT"NEW"\nPOKE46,PEEK(46)+4\nSAVE"PROG",8\nNEW\n'"$status"
  screen_ends "saving over an existing file without @" <<'EOF'
RUN
 63 FILE EXISTS 0  0

READY.
EOF
  c64 "$disk" $'10 PRINT"NEW"\nPOKE46,PEEK(46)+4\nSAVE"@0:PROG",8\n'"$status"
  screen_ends "saving with @0: replaces the file" <<'EOF'
RUN
 0 OK 0  0
NEW

READY.
EOF
  c64 "$disk" $'LOAD"PROG",8\n\x93LIST\nPRINTPEEK(45)+256*PEEK(46)\nLOAD"$",8\nLIST\n'
  screen_ends "the replacement loads whole and the old blocks are free" <<'EOF'
LIST

10 PRINT"NEW"
READY.
PRINTPEEK(45)+256*PEEK(46)
 3086

READY.
LOAD"$",8

SEARCHING FOR $
LOADING
READY.
LIST

0 "C64 DISK        " XY 2A
5    "PROG"             PRG
659 BLOCKS FREE.
READY.
EOF
  c64 "$disk" $'OPEN15,8,15,"S0:PROG":CLOSE15\n'"$status"$'LOAD"PROG",8\n'
  screen_ends "scratch reply, and the file is gone" <<'EOF'
RUN
 1 FILES SCRATCHED 1  0

READY.
LOAD"PROG",8

SEARCHING FOR PROG
?FILE NOT FOUND  ERROR
READY.
EOF
  c64 "$disk" $'LOAD"$",8\n\x93LIST\n'
  screen_ends "scratching frees the whole file" <<'EOF'
LIST

0 "C64 DISK        " XY 2A
664 BLOCKS FREE.
READY.
EOF
  ;;

sequential_files)
  need cc1541
  disk=$work/disk.d64
  (cd "$work" && cc1541 -q -n 'seq disk' -i 'sq 2a' disk.d64 >/dev/null) || fail "cc1541 could not make an empty image"
  # Written with PRINT#, extended in append mode, read back with INPUT# and
  # GET#; the status ST shows the end of the file.
  c64 "$disk" $'10 OPEN2,8,2,"DATA,S,W":PRINT#2,"HELLO":PRINT#2,-12.5:PRINT#2,"ABC";:CLOSE2\n20 OPEN2,8,2,"DATA,S,A":PRINT#2,"MORE":CLOSE2\nRUN\n'
  c64 "$disk" $'30 OPEN2,8,2,"DATA,S,R":INPUT#2,A$,B:GET#2,C$,D$,E$:PRINTA$;B;C$+D$+E$;ST;\n40 INPUT#2,F$:PRINTF$;ST:CLOSE2\nRUN\nLOAD"$",8\nLIST\n' 100
  screen_ends "a sequential file read back in another machine" <<'EOF'
RUN
HELLO-12.5 ABC 0 MORE 64

READY.
LOAD"$",8

SEARCHING FOR $
LOADING
READY.
LIST

0 "SEQ DISK        " SQ 2A
1    "DATA"             SEQ
663 BLOCKS FREE.
READY.
EOF
  # Opening a missing file for reading answers through the command channel.
  c64 "$disk" $'OPEN2,8,2,"NONE,S,R":CLOSE2\n'"$status"
  screen_ends "reading a missing sequential file" <<'EOF'
RUN
 62 FILE NOT FOUND 0  0

READY.
EOF
  ;;

errors)
  need cc1541
  disk=$work/disk.d64
  (cd "$work" && printf '\001\010\000\000' >empty.prg &&
    cc1541 -q -n 'locked' -i 'ro 2a' -f x -w empty.prg disk.d64 >/dev/null) || fail "cc1541 could not make an image"
  c64 "$disk" $'LOAD"NOSUCH",8\nLOAD"X",9\n'
  screen_ends "a missing file and a missing drive" <<'EOF'
LOAD"NOSUCH",8

SEARCHING FOR NOSUCH
?FILE NOT FOUND  ERROR
READY.
LOAD"X",9

SEARCHING FOR X
?DEVICE NOT PRESENT  ERROR
READY.
EOF
  # An image that can only be read: the drive refuses the save and the file
  # stays as it was. Root writes to any file, so root runs a copy of
  # kolvo-run as nobody here (the copy, because the build folder may be
  # closed to others; the firmware is built in).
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
  c64 "$disk" $'10 PRINT"ONE"\nSAVE"X",8\nSAVE"@0:X",8\n'"$status"
  screen_ends "saving to a write-protected image" <<'EOF'
RUN
 26 WRITE PROTECT ON 0  0
ONE

READY.
EOF
  cmp -s "$disk" "$work/before.d64" || fail "the write-protected image was changed"
  ;;

cc1541_images)
  need cc1541
  # A BASIC program, a sequential file, a locked program and a binary of
  # twelve blocks on an image made by Debian's cc1541; lower-case names
  # there are the C64's unshifted letters.
  (
    cd "$work"
    printf '\001\010\030\010\012\000\231"HELLO FROM DISK"\000\000\000' >hello.prg
    printf '3\r14\r15\r' >numbers.seq
    printf '\001\010\023\010\024\000\231"LOCKED ONE"\000\000\000' >locked.prg
    { printf '\001\010\000\000'; pattern 2900 2; } >blob.prg
    cc1541 -q -n 'cc1541 disk' -i 'cc 2a' -f hello -w hello.prg -f numbers -T SEQ -w numbers.seq \
      -f locked -P -w locked.prg -f blob -w blob.prg disk.d64 >/dev/null
  ) || fail "cc1541 could not make the image"
  disk=$work/disk.d64
  c64 "$disk" $'LOAD"$",8\n\x93LIST\n'
  screen_ends "cc1541's directory" <<'EOF'
LIST

0 "CC1541 DISK     " CC 2A
1    "HELLO"            PRG
1    "NUMBERS"          SEQ
1    "LOCKED"           PRG<
12   "BLOB"             PRG
649 BLOCKS FREE.
READY.
EOF
  c64 "$disk" $'LOAD"HELLO",8\nRUN\nLOAD"L*",8\nLIST\nRUN\n'
  screen_ends "cc1541's programs loaded and run, the locked one by a pattern" <<'EOF'
LOAD"HELLO",8

SEARCHING FOR HELLO
LOADING
READY.
RUN
HELLO FROM DISK

READY.
LOAD"L*",8

SEARCHING FOR L*
LOADING
READY.
LIST

20 PRINT"LOCKED ONE"
READY.
RUN
LOCKED ONE

READY.
EOF
  c64 "$disk" $'LOAD"BLOB",8\nPRINTPEEK(45)+256*PEEK(46)\nNEW\n10 OPEN2,8,2,"NUMBERS,S,R":INPUT#2,A,B,C:CLOSE2:PRINTA*100+B*10+C;ST\nRUN\n'
  screen_ends "cc1541's binary loads whole and its sequential file reads" <<'EOF'
PRINTPEEK(45)+256*PEEK(46)
 4951

READY.
NEW

READY.
10 OPEN2,8,2,"NUMBERS,S,R":INPUT#2,A,B,C
:CLOSE2:PRINTA*100+B*10+C;ST
RUN
 455  64

READY.
EOF
  ;;

images_for_tools)
  need cc1541
  need cbmconvert
  # The C64 saves, replaces, scratches and validates on an image made by
  # cc1541; then cc1541 adds a file by the map the drive left, and
  # cbmconvert must extract exactly the files there are, byte for byte.
  (
    cd "$work"
    { printf '\001\010\000\000'; pattern 2000 1; } >payload.prg
    printf '\001\010\015\010\012\000\231"KEPT"\000\000\000' >keep.prg
    printf 'FIRST LINE\rSECOND LINE\r' >notes.seq
    pattern 5000 3 >extra.prg
    printf 'LINE ONE\rLINE TWO\r' >log.seq
    cc1541 -q -n 'tool disk' -i 'td 2a' -f payload -w payload.prg -f notes -T SEQ -w notes.seq \
      -f keep -P -w keep.prg disk.d64 >/dev/null
  ) || fail "cc1541 could not make the image"
  disk=$work/disk.d64
  # A binary that starts with an empty BASIC line survives LOAD and SAVE
  # unchanged: the loaded lines are not relinked.
  c64 "$disk" $'LOAD"PAYLOAD",8\nSAVE"COPY",8\nSAVE"OLD",8\nSAVE"TEMP",8\nOPEN2,8,2,"LOG,S,W":PRINT#2,"LINE ONE":PRINT#2,"LINE TWO":CLOSE2\n'
  # The locked file survives the scratch; a block taken by hand is given
  # back by the validate.
  c64 "$disk" $'LOAD"KEEP",8\nSAVE"@0:OLD",8\nOPEN15,8,15,"S0:TEMP,NOTES,KEEP":CLOSE15\n'"$status"
  screen_ends "scratching two files and a locked one" <<'EOF'
RUN
 1 FILES SCRATCHED 2  0
KEPT

READY.
EOF
  c64 "$disk" $'OPEN15,8,15,"B-A 0 20 5":CLOSE15\nLOAD"$",8\n\x93LIST\n'
  screen_ends "after saves, a replacement, a scratch and an allocation" <<'EOF'
LIST

0 "TOOL DISK       " TD 2A
8    "PAYLOAD"          PRG
1    "KEEP"             PRG<
8    "COPY"             PRG
1    "OLD"              PRG
1    "LOG"              SEQ
644 BLOCKS FREE.
READY.
EOF
  c64 "$disk" $'OPEN15,8,15,"V":CLOSE15\nLOAD"$",8\n\x93LIST\n'
  screen_ends "after the validate" <<'EOF'
LIST

0 "TOOL DISK       " TD 2A
8    "PAYLOAD"          PRG
1    "KEEP"             PRG<
8    "COPY"             PRG
1    "OLD"              PRG
1    "LOG"              SEQ
645 BLOCKS FREE.
READY.
EOF
  (cd "$work" && cc1541 -q -f extra -w extra.prg disk.d64 >cc1541.log 2>&1) ||
    fail "cc1541 could not add a file to the image the drive wrote: $(cat "$work/cc1541.log")"
  mkdir "$work/out"
  (cd "$work/out" && cbmconvert -N -d ../disk.d64 >../cbmconvert.log 2>&1) ||
    fail "cbmconvert could not read the image: $(cat "$work/cbmconvert.log")"
  extracted=$(cd "$work/out" && ls | sort | tr '\n' ' ')
  [ "$extracted" = "copy.prg extra.prg keep.prg log.seq old.prg payload.prg " ] ||
    fail "cbmconvert extracted: $extracted"
  for pair in copy:payload.prg extra:extra.prg keep:keep.prg log:log.seq old:keep.prg payload:payload.prg; do
    file=${pair%%:*}.${pair##*.}
    cmp "$work/out/$file" "$work/${pair#*:}" || fail "$file differs from what was written"
  done
  ;;

*)
  fail "unknown case $case_name"
  ;;
esac
echo "ok"

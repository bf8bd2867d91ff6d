#!/usr/bin/env bash
# The menus and the file browser driven through kolvo-run's console script as
# a person would press the buttons: a disk image started from the browser
# through its disk picker, a BASIC program started from the browser, a disk
# only mounted and then the settings and the continuation snapshot left on
# the card by EXIT, read back at the next start; a disk chosen while a
# program runs, and one that cannot be used.
# Usage: menus_headless.sh KOLVO_RUN
set -euo pipefail
run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v cc1541 >/dev/null || fail "cc1541 is missing (scripts/setup.sh installs it)"

# basic_prg OUT LINE...: a tokenised BASIC program at $0801; each LINE is
# "NUMBER TEXT" with its keywords in capitals.
basic_prg() {
  local out=$1; shift
  local LC_ALL=C
  local -a words=(END FOR NEXT DIM POKE IF THEN TO)
  local -a tokens=($'\x80' $'\x81' $'\x82' $'\x86' $'\x97' $'\x8b' $'\xa7' $'\xa4')
  local address=$((0x0801)) line number text i next
  printf '\x01\x08' >"$out"
  for line in "$@"; do
    number=${line%% *}; text=${line#* }
    for i in "${!words[@]}"; do text=${text//${words[$i]}/${tokens[$i]}}; done
    text=${text//=/$'\xb2'}; text=${text//+/$'\xaa'}
    next=$((address + 4 + ${#text} + 1))
    printf "\\x$(printf %02x $((next & 255)))\\x$(printf %02x $((next >> 8)))" >>"$out"
    printf "\\x$(printf %02x $((number & 255)))\\x$(printf %02x $((number >> 8)))" >>"$out"
    printf '%s\0' "$text" >>"$out"
    address=$next
  done
  printf '\0\0' >>"$out"
}

# Writes 42 to the exit port only when its array survived: loaded straight
# into memory without the end-of-program pointer set, DIM would put the array
# over lines 20-40.
basic_prg "$work/prog.prg" \
  "10 DIM A(40):FOR I=0 TO 40:A(I)=I:NEXT" \
  "20 S=0:FOR I=0 TO 40:S=S+A(I):NEXT" \
  "30 IF S=820 THEN POKE 55295,42:END" \
  "40 POKE 55295,1"
echo "a text file" >"$work/notes.txt"
# A SEQ file first, so that the picker must skip it to reach the program.
# cc1541 turns capitals into shifted characters: the names are given small.
cc1541 -n "menu test" -T SEQ -f notes -w "$work/notes.txt" -T PRG -f prog -w "$work/prog.prg" "$work/game.d64" >/dev/null

sd=$work/sd
mkdir -p "$sd/games" "$sd/c64"
cp "$work/game.d64" "$sd/games/game.d64"
cp "$work/prog.prg" "$sd/games/prog.prg"
echo "not listed" >"$sd/games/readme.txt"

# The row of NAME in the browser's list of card folder DIR: "../" first
# below the root, then the folders, then the listed files, each by name with
# case ignored.
row_of() {
  local dir=$1 name=$2 row=0 entry
  [ "$dir" = "$sd" ] || row=1
  while IFS= read -r entry; do
    [ "$entry" = "$name" ] && { echo "$row"; return; }
    row=$((row + 1))
  done < <(
    cd "$dir"
    for entry in * .*; do [ -d "$entry" ] && [ "$entry" != . ] && [ "$entry" != .. ] && echo "$entry"; done | LC_ALL=C sort -f
    for entry in * .*; do
      case "$entry" in ._*) continue ;; esac
      [ -f "$entry" ] && [[ "${entry,,}" == *.d64 || "${entry,,}" == *.t64 || "${entry,,}" == *.prg ]] && echo "$entry"
    done | LC_ALL=C sort -f
  )
  fail "$name is not listed in $dir"
}

# Script building: a tap holds a button for two input scans and waits two.
frame=200  # the READY prompt is there long before
script=
tap() {
  local button=$1 count=${2:-1}
  for _ in $(seq "$count"); do
    script+="$frame press $button"$'\n'"$((frame + 2)) release $button"$'\n'
    frame=$((frame + 4))
  done
}
down() { [ "$1" -gt 0 ] && tap DOWN "$1" || true; }
# START, SETTINGS, then item ITEM of the DISK tab: the browser opens at the
# card's root; into games/, onto FILE, A.
choose_from_games() {
  local item=$1 file=$2
  tap START; tap DOWN; tap A
  down "$item"; tap A
  down "$(row_of "$sd" games)"; tap A
  down "$(row_of "$sd/games" "$file")"; tap A
}
run_script() {  # NAME, then kolvo-run's other options
  local name=$1; shift
  printf '%s' "$script" >"$work/$name.txt"
  status=0
  "$run" --sd "$sd" --script "$work/$name.txt" "$@" >"$work/$name.out" 2>"$work/$name.err" || status=$?
}

# 1. START DISK IMAGE, the disk image, the picker on the PRG row, A: LOAD
#    and RUN are typed a second later and the program reports 42.
script=; frame=200
choose_from_games 1 game.d64
tap A
run_script disk --exit-port --frames 1500 --dump-screen
[ "$status" -eq 42 ] || fail "disk image: status $status, not 42: $(cat "$work/disk.out" "$work/disk.err")"
grep -qx 'LOAD"PROG",8' "$work/disk.out" || fail "disk image: no LOAD\"PROG\",8 typed: $(cat "$work/disk.out")"

# 2. START DISK IMAGE, the program file: placed into memory and RUN.
script=; frame=200
choose_from_games 1 prog.prg
run_script program --exit-port --frames 1500
[ "$status" -eq 42 ] || fail "program: status $status, not 42: $(cat "$work/program.err")"

# 3. MOUNT DISK IMAGE: nothing is typed; EXIT writes the preferences with the
#    disk in drive 8 and the continuation snapshot.
script=; frame=200
choose_from_games 2 game.d64
frame=$((frame + 150))  # the machine runs: an autostart would type now
tap START; tap DOWN 3; tap A
run_script mount --frames 3000 --dump-screen
[ "$status" -eq 0 ] || fail "mount only: status $status: $(cat "$work/mount.err")"
grep -q 'LOAD\|RUN' "$work/mount.out" && fail "mount only typed a command: $(cat "$work/mount.out")"
prefs=$sd/c64/prefs.ini
[ -f "$prefs" ] || fail "EXIT wrote no /c64/prefs.ini"
[ "$(wc -l <"$prefs")" -eq 45 ] || fail "prefs.ini has $(wc -l <"$prefs") lines, not 45"
grep -qx "DrivePath8 = $sd/games/game.d64" "$prefs" || fail "prefs.ini does not hold the mounted disk: $(grep DrivePath8 "$prefs")"
[ -s "$sd/c64/continue.fss" ] || fail "EXIT wrote no /c64/continue.fss"
head -c 13 "$sd/c64/continue.fss" | grep -q KolvoSnapshot || fail "continue.fss is not a snapshot"

# 4. The next start reads the card's preferences: the disk is in drive 8.
status=0
"$run" --sd "$sd" --exit-port --frames 1500 --type 'LOAD"PROG",8\nRUN\n' >/dev/null 2>"$work/next.err" || status=$?
[ "$status" -eq 42 ] || fail "the preferences were not read at start-up: status $status $(cat "$work/next.err")"
# ... unless --settings names another file.
status=0
"$run" --sd "$sd" --settings /dev/null --exit-port --frames 600 --type 'LOAD"PROG",8\nRUN\n' >/dev/null 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "--settings /dev/null still mounted the card's disk: status $status"

# 5. --autostart takes a disk image as the browser does, and refuses a file
#    of no known kind with a message naming it.
status=0
"$run" --exit-port --frames 1500 --autostart "$work/game.d64" >/dev/null 2>&1 || status=$?
[ "$status" -eq 42 ] || fail "--autostart of a disk image: status $status, not 42"
status=0
"$run" --frames 10 --autostart "$work/notes.txt" 2>"$work/kind.err" || status=$?
[ "$status" -eq 1 ] && grep -q "notes.txt" "$work/kind.err" || fail "--autostart of a text file: status $status: $(cat "$work/kind.err")"
# 6. Choosing a disk while a program runs: the machine is reset, and the
#    command is typed whole, on an empty line below a fresh READY.
script=; frame=200
choose_from_games 1 game.d64
tap A
run_script busy --exit-port --frames 1500 --dump-screen --type '10 GOTO 10\nRUN\n'
[ "$status" -eq 42 ] || fail "disk chosen while a program runs: status $status: $(cat "$work/busy.out" "$work/busy.err")"
grep -A1 -x 'READY.' "$work/busy.out" | grep -qx 'LOAD"PROG",8' ||
  fail "the command did not follow a fresh READY. whole: $(cat "$work/busy.out")"
grep -q 'GOTO' "$work/busy.out" && fail "the running program was not reset away: $(cat "$work/busy.out")"

# 7. A disk image that cannot be used: the browser says so on the screen (a
#    red line at the foot of the top screen) and stays open for another
#    choice.
head -c 1000 /dev/zero >"$sd/games/cut.d64"
script=; frame=200
choose_from_games 1 cut.d64
run_script refused --frames 600 --top-screen "$work/refused.png"
grep -q "cut.d64: cut short: 1,000 bytes" "$work/refused.err" || fail "the refused disk was not named: $(cat "$work/refused.err")"
pixel=$(convert "$work/refused.png" -format "%[pixel:p{1,235}]" info:)
[ "$pixel" = "srgb(136,0,0)" ] || fail "no notice at the foot of the top screen (pixel $pixel)"
echo "ok"

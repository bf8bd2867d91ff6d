#!/usr/bin/env bash
# kolvo's real window on a virtual X display: a file on the command line
# that cannot be used is told on the screen; the on-screen keyboard is
# clicked with the mouse (PRINT 2+2, RETURN); the host keyboard types on the
# C64 by symbol, fast, without losing a key; RUN/STOP+RESTORE stops a
# program and restores the screen; a disk image dropped onto the window is
# started; the picture follows the window's size; F12 switches the
# keyboard's mode. Screenshots of the window must show the C64's answers.
# The sound goes through SDL's disk driver: the buffers must be consumed at
# the pace of real time and carry the note a BASIC line plays.
# Usage: kolvo_window.sh KOLVO WAV-FREQUENCY XDND-DROP
set -euo pipefail
kolvo=$1
measure=$2
drop=$3
for tool in Xvfb xdotool import convert cc1541; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs xvfb, xdotool, imagemagick, cc1541)" >&2; exit 1; }
done

work=$(mktemp -d)
pid=
xvfb=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Without a display: one clear message and status 1; a bad option: usage.
status=0
env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$kolvo" --sd "$work/sd" >"$work/out.txt" 2>&1 || status=$?
[ "$status" -eq 1 ] || { echo "FAIL: without a display kolvo ended with status $status, not 1" >&2; exit 1; }
[ "$(wc -l <"$work/out.txt")" -eq 1 ] && grep -q "cannot open a window" "$work/out.txt" ||
  { echo "FAIL: without a display kolvo said: $(cat "$work/out.txt")" >&2; exit 1; }
status=0
"$kolvo" --no-such-option >"$work/out.txt" 2>&1 || status=$?
[ "$status" -eq 1 ] && grep -q "^usage: kolvo" "$work/out.txt" ||
  { echo "FAIL: an unknown option gave status $status and: $(cat "$work/out.txt")" >&2; exit 1; }

# A display of our own; Xvfb names its number once it is ready.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start: $(cat "$work/xvfb.log")" >&2; exit 1; }
export DISPLAY=":$(head -1 "$work/display")"
unset WAYLAND_DISPLAY
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/shot.png" ] && cp "$work/shot.png" "${TMPDIR:-/tmp}/kolvo-window-failure.png" &&
    echo "last screenshot: ${TMPDIR:-/tmp}/kolvo-window-failure.png" >&2
  [ -f "$work/kolvo.log" ] && sed 's/^/kolvo: /' "$work/kolvo.log" >&2
  exit 1
}

# A disk whose program turns the border green, and one cut short.
printf '\x01\x08\x0e\x08\x0a\x00\x97\x35\x33\x32\x38\x30\x2c\x35\x00\x00\x00' >"$work/green.prg"
cc1541 -n "window test" -T PRG -f green -w "$work/green.prg" "$work/green.d64" >/dev/null
head -c 1000 /dev/zero >"$work/cut.d64"

SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" "$kolvo" --sd "$work/sd" --scale 2 "$work/cut.d64" \
  >"$work/kolvo.log" 2>&1 &
pid=$!
started=$SECONDS
wid=$(timeout 20 xdotool search --sync --name '^kolvo' | head -1) || fail "no kolvo window appeared"
[ -n "$wid" ] || fail "no kolvo window appeared"

shot() { import -window "$wid" "$work/shot.png"; }
pixel() { convert "$work/shot.png" -format "%[pixel:p{$1,$2}]" info:; }
# At scale 2 the top screen fills window rows 0-479 and the bottom screen
# sits below it, 40 screen pixels in from the left.
bottom_x() { echo $((80 + 2 * $1)); }
bottom_y() { echo $((480 + 2 * $1)); }
# The 16 x 16 window pixels of text cell (column, row) of the C64 screen:
# display window at picture (32, 35), shown 8 columns right and 14 rows up.
cell() {
  convert "$work/shot.png" -crop "16x16+$((2 * (40 + 8 * $1)))+$((2 * (21 + 8 * $2)))" +repage txt:- | md5sum
}
wait_until() {  # seconds, description, test command...
  local deadline=$((SECONDS + $1)) what=$2
  shift 2
  while [ "$SECONDS" -lt "$deadline" ]; do
    shot
    if "$@"; then return 0; fi
    sleep 0.25
  done
  fail "$what"
}
same_cell() { [ "$(cell "$1" "$2")" = "$(cell "$3" "$4")" ] && [ "$(cell "$1" "$2")" != "$(cell 39 24)" ]; }
pixel_is() { [ "$(pixel "$1" "$2")" = "$3" ]; }
border_is() { pixel_is 30 300 "$1"; }
logged() { grep -q -e "$1" "$work/kolvo.log"; }

# The file that cannot be used: named in a red line at the foot of the top
# screen, and on the terminal.
wait_until 20 "the refused file was not shown at the foot of the window's top screen" pixel_is 2 472 "srgb(136,0,0)"
logged "cut.d64: cut short: 1,000 bytes" || fail "the refused file was not named on the terminal"

# The keyboard is on the bottom screen, key "A" unpressed.
key_a_is() { [ "$(pixel "$(bottom_x 49)" "$(bottom_y 185)")" = "$1" ]; }
wait_until 10 "no on-screen keyboard in the window" key_a_is "srgb(67,38,7)"

# READY: the R of READY. (row 5) looks like the R of COMMODORE (row 1).
wait_until 40 "the C64 did not reach READY. in the window" same_cell 0 5 16 1
[ "$(pixel 400 300)" = "srgb(53,40,121)" ] || fail "the top screen does not show the blue C64 screen"
border_is "srgb(108,94,181)" || fail "the top screen does not show the light blue border"

# A key held with the mouse is drawn pressed.
xdotool mousemove --window "$wid" "$(bottom_x 55)" "$(bottom_y 190)" mousedown 1
sleep 0.3
shot
xdotool mouseup 1
key_a_is "srgb(154,103,89)" || fail "a held key is not drawn pressed"
sleep 0.3
# A quick click: down and up at once still holds the key for one frame,
# and never so long that the KERNAL repeats it, however late the events.
click() {
  xdotool mousemove --window "$wid" "$(bottom_x "$1")" "$(bottom_y "$2")" click 1
  sleep 0.2
}
click 262 158  # INS/DEL takes the A out again

for k in "190 174" "94 174" "158 174" "142 206" "110 174" "130 222" "54 158" "198 158" "54 158" "254 190"; do
  # shellcheck disable=SC2086
  click $k
done
# The answer " 4" (row 7) shows the same 4 as "64K RAM" (row 3).
wait_until 15 "clicking PRINT 2+2 on the on-screen keyboard did not print 4" same_cell 1 7 2 3

# The host keyboard types by symbol, as fast as xdotool goes: * is *, and
# the 9 comes back.
xdotool mousemove --window "$wid" 400 200
xdotool type --delay 10 'print 3*3'
xdotool key Return
wait_until 20 "typing PRINT 3*3 fast did not print 9" same_cell 1 11 19 3

# RUN/STOP and RESTORE: a program that keeps the border red is stopped and
# the screen's colours come back.
xdotool type --delay 10 '10 poke53280,2:goto10'
xdotool key Return
xdotool type --delay 10 'run'
xdotool key Return
wait_until 20 "the program did not turn the border red" border_is "srgb(104,55,43)"
# An NMI that comes while the KERNAL scans another keyboard column misses
# RUN/STOP, as on a real C64: RESTORE is pressed again, as a person would.
xdotool keydown Escape
restored=
for _ in 1 2 3; do
  sleep 0.3
  xdotool key Prior
  deadline=$((SECONDS + 5))
  while [ "$SECONDS" -lt "$deadline" ]; do
    shot
    border_is "srgb(108,94,181)" && { restored=1; break 2; }
    sleep 0.25
  done
done
xdotool keyup Escape
[ -n "$restored" ] || fail "RUN/STOP+RESTORE did not restore the border"

# A 440 Hz sawtooth on voice 1 (frequency register 7493).
xdotool type --delay 10 "poke54296,15:poke54277,9:poke54278,240:poke54273,29:poke54272,69:poke54276,33"
xdotool key Return
# RESTORE's READY. is on row 1, the line fills rows 2-3, READY. again on row 5.
wait_until 30 "the line that plays the note was not typed and run" same_cell 0 5 0 1
sleep 2
played=$(stat -c %s "$work/sound.raw")
elapsed=$((SECONDS - started))
# 2 bytes a sample at 44,100 Hz; at least half of real time, allowing for start-up.
[ "$played" -ge $((elapsed * 44100)) ] ||
  fail "only $played bytes of sound were consumed in $elapsed s"
read -r frequency swing < <("$measure" --raw 44100 "$work/sound.raw" 1.5)
awk -v f="$frequency" -v s="$swing" 'BEGIN { exit !(f > 435.6 && f < 444.4 && s > 10000) }' ||
  fail "the window's sound is not the 440 Hz note: $frequency Hz, swing $swing"

# A disk image dropped onto the window while the C64 is busy: reset, its
# program loaded and run.
"$drop" "$wid" "$work/green.d64" || fail "the window did not take the dropped disk image"
wait_until 30 "the dropped disk's program did not run" border_is "srgb(88,141,67)"
logged "drive 8: green.d64" || fail "the dropped disk was not reported"

# The picture follows the window: 1000 x 700 holds the screens at 700/480
# of their size, centred; the top screen's border at column 30, row 100.
xdotool windowsize "$wid" 1000 700
resized() {
  [ "$(identify -format '%wx%h' "$work/shot.png")" = 1000x700 ] && pixel_is 150 146 "srgb(0,0,0)" &&
    pixel_is 252 146 "srgb(88,141,67)" && pixel_is 740 146 "srgb(88,141,67)" && pixel_is 795 146 "srgb(0,0,0)"
}
wait_until 15 "the picture did not follow the window's size" resized

# F12 switches what the keyboard does, and says so.
xdotool key F12
wait_until 10 "F12 did not switch to typing by position" logged "by key position"

# SIGTERM closes the window as the console's HOME close does: status 0.
kill -TERM "$pid"
for _ in $(seq 40); do kill -0 "$pid" 2>/dev/null || break; sleep 0.25; done
kill -0 "$pid" 2>/dev/null && fail "kolvo did not end when asked to close"
wait "$pid" || fail "kolvo ended with status $? when closed"
pid=
echo "ok"

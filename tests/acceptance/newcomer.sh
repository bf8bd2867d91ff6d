#!/usr/bin/env bash
# A newcomer's first minutes: a fresh clone with the firmware beside it (as
# CI has it, ../shared/roms), scripts/start.sh on a virtual X display, a
# disk image dropped onto the window that opens; its program must run.
# Usage: newcomer.sh SOURCE-DIR FIRMWARE-DIR XDND-DROP
set -euo pipefail
source_dir=$1
firmware=$2
drop=$3
for tool in git Xvfb xdotool import convert cc1541; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
pid=
xvfb=
cleanup() {
  [ -n "$pid" ] && kill -- -"$pid" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$work/start.log" ] && tail -30 "$work/start.log" | sed 's/^/start.sh: /' >&2
  exit 1
}

git clone -q "$source_dir" "$work/kolvo" || fail "cannot clone $source_dir"
mkdir -p "$work/shared/roms"
for rom in basic.rom kernal.rom char.rom 1541.rom; do
  cp "$firmware/$rom" "$work/shared/roms/" || fail "no $rom in $firmware"
done
[ ! -e "$work/kolvo/roms/kernal.rom" ] || fail "the clone holds firmware of its own"

printf '\x01\x08\x0e\x08\x0a\x00\x97\x35\x33\x32\x38\x30\x2c\x35\x00\x00\x00' >"$work/green.prg"
cc1541 -n "newcomer" -T PRG -f green -w "$work/green.prg" "$work/green.d64" >/dev/null

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -1 "$work/display")"
unset WAYLAND_DISPLAY KOLVO_ROM_DIR

# In a process group of its own, so that the build and the program end with it.
SDL_AUDIODRIVER=dummy setsid "$work/kolvo/scripts/start.sh" --sd "$work/sd" --scale 2 >"$work/start.log" 2>&1 &
pid=$!
# The build comes first: minutes on a busy machine.
wid=
deadline=$((SECONDS + 1500))
while [ "$SECONDS" -lt "$deadline" ]; do
  kill -0 "$pid" 2>/dev/null || fail "scripts/start.sh ended before a window opened"
  wid=$(xdotool search --name '^kolvo' 2>/dev/null | head -1) && [ -n "$wid" ] && break
  sleep 2
done
[ -n "$wid" ] || fail "no kolvo window appeared"

border() {
  import -window "$wid" "$work/shot.png" 2>/dev/null &&
    convert "$work/shot.png" -format "%[pixel:p{30,300}]" info:
}
wait_border() {  # seconds, colour, description
  local until=$((SECONDS + $1))
  while [ "$SECONDS" -lt "$until" ]; do
    [ "$(border)" = "$2" ] && return 0
    sleep 0.5
  done
  fail "$3 (border $(border))"
}
wait_border 60 "srgb(108,94,181)" "the C64 did not start (no light blue border)"
"$drop" "$wid" "$work/green.d64" || fail "the window did not take the dropped disk image"
wait_border 60 "srgb(88,141,67)" "the dropped disk's program did not run"
echo "ok"

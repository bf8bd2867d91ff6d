#!/usr/bin/env bash
# The desktop program's sound output fed as the emulation feeds it, once a
# 50 Hz frame, with the feeding held up three times for 40 ms more, as a
# busy host holds up the emulation (60 ms without feeding): what SDL's disk
# driver played must have no gap (a run of silence). A run in which the host
# held the feeding up for longer than 75 ms proves nothing and is tried
# again.
# Usage: sound_stalls.sh AUDIO-STALL
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs of 16 or more silent samples after the sound began.
gaps() {
  od -An -v -td2 -w2 "$1" | awk '
    { v = $1 + 0 }
    !started { if (v != 0) started = 1; next }
    v == 0 { run++; next }
    { if (run >= 16) gaps++; run = 0 }
    END { print gaps + 0 }'
}

for attempt in 1 2 3; do
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" "$tool" 4 40 40 40 >"$work/stalls.txt" 2>"$work/err.txt" ||
    { echo "FAIL: audio_stall: $(cat "$work/err.txt")" >&2; exit 1; }
  longest=$(cat "$work/stalls.txt")
  found=$(gaps "$work/sound.raw")
  echo "attempt $attempt: longest time without feeding ${longest} ms, gaps $found"
  if awk -v l="$longest" 'BEGIN { exit !(l < 75) }'; then
    [ "$found" -eq 0 ] || { echo "FAIL: the sound had $found gaps though it was fed at least every 75 ms" >&2; exit 1; }
    echo "ok"
    exit 0
  fi
done
echo "SKIP: the host held the feeding up for longer than 75 ms in every attempt"
exit 77

#!/usr/bin/env bash
# The desktop program's sound output fed as the emulation feeds it, with the
# feeding held up for 50 ms three times, as a busy host holds up the
# emulation: what SDL's disk driver played must have no gap (a run of
# silence). A hold-up the host stretched well beyond 50 ms proves nothing
# and is tried again.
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
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/sound.raw" "$tool" 4 50 50 50 >"$work/stalls.txt" 2>"$work/err.txt" ||
    { echo "FAIL: audio_stall: $(cat "$work/err.txt")" >&2; exit 1; }
  longest=$(sort -n "$work/stalls.txt" | tail -1)
  found=$(gaps "$work/sound.raw")
  echo "attempt $attempt: hold-ups $(tr '\n' ' ' <"$work/stalls.txt")ms, gaps $found"
  if awk -v l="$longest" 'BEGIN { exit !(l < 65) }'; then
    [ "$found" -eq 0 ] || { echo "FAIL: the sound had $found gaps through hold-ups of 50 ms" >&2; exit 1; }
    echo "ok"
    exit 0
  fi
done
echo "SKIP: the host was too busy to hold up for only 50 ms"
exit 77

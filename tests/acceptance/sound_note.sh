#!/usr/bin/env bash
# A BASIC line plays a 440 Hz sawtooth on voice 1; the WAV file kolvo-run
# writes must have that frequency within 1 %. The README's own example must
# make a note one can hear.
# Usage: sound_note.sh KOLVO-RUN WAV-FREQUENCY
set -euo pipefail
run=$1
measure=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Frequency register 7493 = 29 * 256 + 69: 7493 * 985248 / 2^24 = 440.0 Hz.
"$run" --frames 450 --wav "$work/note.wav" \
  --type 'POKE54296,15:POKE54277,9:POKE54278,240:POKE54273,29:POKE54272,69:POKE54276,33\n'
read -r frequency swing < <("$measure" "$work/note.wav" 2)
echo "measured ${frequency} Hz, swing ${swing}"
awk -v f="$frequency" 'BEGIN { exit !(f > 435.6 && f < 444.4) }' || { echo "FAIL: expected 440 Hz" >&2; exit 1; }
awk -v s="$swing" 'BEGIN { exit !(s > 10000) }' || { echo "FAIL: the note is too quiet" >&2; exit 1; }

# A path that cannot be written: a clear message and status 1.
status=0
"$run" --frames 10 --wav "$work/missing/note.wav" 2>"$work/err.txt" || status=$?
[ "$status" -eq 1 ] && grep -q "missing/note.wav" "$work/err.txt" ||
  { echo "FAIL: an unwritable --wav path gave status $status: $(cat "$work/err.txt")" >&2; exit 1; }

# The README's example, as a reader would paste it.
readme=$(dirname "$0")/../../README.md
example=$(grep -m1 -- '--wav note.wav' "$readme") || { echo "FAIL: the README has no sound example" >&2; exit 1; }
example=${example%%#*}
bin=$(cd "$(dirname "$run")" && pwd)
(cd "$work" && PATH="$bin:$PATH" && eval "$example" >/dev/null)
read -r frequency swing < <("$measure" "$work/note.wav" 1)
echo "README example: ${frequency} Hz, swing ${swing}"
awk -v f="$frequency" -v s="$swing" 'BEGIN { exit !(f > 100 && f < 2000 && s > 10000) }' ||
  { echo "FAIL: the README's sound example makes no note one can hear ($frequency Hz, swing $swing)" >&2; exit 1; }

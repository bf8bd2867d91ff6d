#!/usr/bin/env bash
# A snapshot written by an earlier build (a BASIC loop printing and changing
# the border, eight sprites, a sounding voice, CIA 1 timer A running, saved
# two cycles into an instruction) loads and continues exactly as that build
# continued it: 500,000 cycles later the machine saves the same bytes.
# Usage: snapshot_compatibility.sh KOLVO-RUN FIXTURES
set -euo pipefail
run=$1
fixtures=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$run" --settings /dev/null --sd "$work/sd" --load-snapshot "$fixtures/snapshot-basic-sprites.fss" \
       --cycles 500000 --save-snapshot "$work/after.fss"
if ! cmp "$work/after.fss" "$fixtures/snapshot-basic-sprites-500000.fss"; then
  echo "FAIL: the snapshot continued differently from the build that wrote it" >&2
  exit 1
fi

#!/usr/bin/env bash
# Runs the chain of test programs on DISK through the processor-level drive:
# LOAD"START",8 and RUN typed at the READY prompt; every program that passes
# writes 0 to $D7FF and loads the next. The run passes when all COUNT have
# passed, and ends with the failing program's value (or 124 at the cycle
# limit) otherwise. The screen at the end is printed for the log.
# Usage: true_drive_chain.sh KOLVO_RUN DISK COUNT
set -euo pipefail
run=$1
disk=$2
count=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/xdg"

cp "$disk" "$work/disk.d64"
chmod u+w "$work/disk.d64"
# Each program takes up to 40 million cycles, its load through the drive a
# few million more.
status=0
"$run" --true-drive --drive8 "$work/disk.d64" --exit-port --exit-after "$count" --cycles $((count * 45000000)) \
  --type 'LOAD"START",8\nRUN\n' --dump-screen --stats || status=$?
echo "exit status $status"
exit "$status"

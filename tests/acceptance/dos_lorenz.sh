#!/usr/bin/env bash
# One program of the public test suite, loaded by name from its disk image
# at DOS level and run: LOAD"NAME",8 and RUN typed at the READY prompt. The
# program reports through --exit-port: 0 pass, 255 fail, 124 the cycle limit
# came first. The screen at the end is printed for the log.
# Usage: dos_lorenz.sh KOLVO_RUN DISK NAME_IN_HEX CYCLES
set -euo pipefail
run=$1
disk=$2
name_hex=$3
cycles=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/xdg"

# The drive opens its image for writing: it gets a copy, never the original.
cp "$disk" "$work/disk.d64"
chmod u+w "$work/disk.d64"
# The name's bytes, as the directory holds them.
name=$(printf "$(sed 's/../\\x&/g' <<<"$name_hex")")
text="LOAD\"$name\",8\\nRUN\\n"
# The limit is the program's own; the typing of the LOAD command, one
# character a frame, and the load come on top.
allowance=$(((${#name} + 20) * 19656))
status=0
"$run" --drive8 "$work/disk.d64" --exit-port --cycles $((cycles + allowance)) --type "$text" --dump-screen || status=$?
echo "exit status $status"
exit "$status"

#!/usr/bin/env bash
# kolvo-run refuses bad input with a message naming the problem and status
# 1, and never crashes: firmware, options, program files to autostart and
# snapshots.
# Usage: runner_inputs.sh KOLVO-RUN
set -uo pipefail
run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() {  # status, pattern in stderr, description, command...
  local want=$1 pattern=$2 what=$3
  shift 3
  local status=0
  "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
  if [ "$status" -ne "$want" ] || ! grep -q -e "$pattern" "$work/err.txt"; then
    echo "FAIL: $what: status $status, said: $(head -3 "$work/err.txt")" >&2
    failures=$((failures + 1))
  fi
}

# Firmware: missing and wrong-sized images are named with their size and place.
mkdir "$work/roms"
expect 1 "basic.rom (8192 bytes).*$work/roms/basic.rom" "missing firmware" "$run" --rom-dir "$work/roms" --frames 1
head -c 8192 /dev/zero >"$work/roms/basic.rom"
head -c 100 /dev/zero >"$work/roms/kernal.rom"
expect 1 "kernal.rom has 100 bytes; expected 8192" "short firmware" "$run" --rom-dir "$work/roms" --frames 1

# Options.
expect 1 "unknown option --bogus" "unknown option" "$run" --bogus
expect 1 "usage: kolvo-run" "usage after a bad option" "$run" --frames
expect 1 "expected a number" "malformed number" "$run" --cycles 12x

# Program files to start.
expect 1 "$work/none.prg" "missing program" "$run" --autostart "$work/none.prg" --frames 5
: >"$work/empty.prg"
expect 1 "empty" "empty program" "$run" --autostart "$work/empty.prg" --frames 5
printf '\x01' >"$work/one.prg"
expect 1 "one.prg" "one-byte program" "$run" --autostart "$work/one.prg" --frames 5
# Load address $FF00 and 1000 bytes: what fits below $10000 is loaded.
{ printf '\x00\xff'; head -c 1000 /dev/zero | tr '\0' '\352'; } >"$work/long.prg"
expect 0 "744 bytes beyond \$FFFF dropped" "over-long program" "$run" --autostart "$work/long.prg" --frames 200

# A snapshot cut short is refused with the reason before anything runs.
head -c 1000 "$(dirname "$0")/fixtures/snapshot-basic-sprites.fss" >"$work/cut.fss"
expect 1 "kolvo-run: $work/cut.fss: file ends inside main RAM" "snapshot cut short" \
       "$run" --settings /dev/null --sd "$work/sd" --load-snapshot "$work/cut.fss" --frames 5

[ "$failures" -eq 0 ] || exit 1
echo "all refusals as expected"

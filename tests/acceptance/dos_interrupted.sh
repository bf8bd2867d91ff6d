#!/usr/bin/env bash
# What a user has survives the end of a run however it comes: a program saved
# from BASIC is on the image whole, its blocks taken in the map, when the
# runner is killed a second after the SAVE, and Ctrl-C or SIGTERM end the
# run cleanly. Debian's cc1541 then adds a file by the map the drive left and
# cbmconvert must extract both files byte for byte. One image cannot be in
# two drives.
# Usage: dos_interrupted.sh KOLVO_RUN CASE
#   CASE: kill | interrupt | terminate | two_drives
set -euo pipefail
run=$1
case_name=$2
work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ]; then kill -KILL "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export XDG_DATA_HOME="$work/xdg"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

need() {
  command -v "$1" >/dev/null && return
  [ "${CI:-}" = true ] && fail "$1 is not installed"
  echo "SKIP: $1 is not installed"
  exit 77
}
need cc1541
need cbmconvert

# The type byte of the first directory entry (18/1 at 0x16600): $82 once the
# saved program is closed.
first_entry_type() { od -An -tx1 -j $((0x16602)) -N1 "$1" | tr -d ' '; }

# extract IMAGE: cc1541 adds a file by the image's map, then cbmconvert
# extracts every file into $work/out.
extract() {
  printf 'EXTRA FILE %.0s' {1..40} >"$work/extra.prg"
  (cd "$work" && cc1541 -q -f extra -w extra.prg "$1" >cc1541.log 2>&1) ||
    fail "cc1541 could not add a file: $(cat "$work/cc1541.log")"
  rm -rf "$work/out"
  mkdir "$work/out"
  (cd "$work/out" && cbmconvert -N -d "$1" >../cbmconvert.log 2>&1) ||
    fail "cbmconvert could not read the image: $(cat "$work/cbmconvert.log")"
}

# The program SAVE writes for 10 REM: load address $0801, the line (link
# $0807, number 10, REM, end of line), the end of the program.
printf '\x01\x08\x07\x08\x0a\x00\x8f\x00\x00\x00' >"$work/expected.prg"

case "$case_name" in
kill | interrupt | terminate)
  disk=$work/k.d64
  (cd "$work" && cc1541 -q -n 'kill test' -i 'kt 2a' k.d64 >/dev/null) || fail "cc1541 could not make an image"
  # With job control on, the run does not start with SIGINT ignored, as a
  # background job of a script otherwise would.
  set -m
  "$run" --drive8 "$disk" --type $'10 REM\nSAVE"KILLTEST",8\n' --realtime >"$work/stdout" 2>"$work/stderr" &
  pid=$!
  set +m
  for ((i = 0; i < 300; ++i)); do
    [ "$(first_entry_type "$disk")" = 82 ] && break
    kill -0 "$pid" 2>/dev/null || fail "kolvo-run ended before the SAVE: $(cat "$work/stderr")"
    sleep 0.1
  done
  [ "$(first_entry_type "$disk")" = 82 ] || fail "the SAVE did not finish within 30 seconds"
  sleep 1
  case "$case_name" in
  kill) signal=KILL expected_status=137 ;;
  interrupt) signal=INT expected_status=130 ;;
  terminate) signal=TERM expected_status=143 ;;
  esac
  kill -"$signal" "$pid"
  for ((i = 0; i < 200; ++i)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "kolvo-run still runs 20 seconds after SIG$signal"
  status=0
  wait "$pid" 2>/dev/null || status=$?
  pid=
  [ "$status" = "$expected_status" ] ||
    fail "kolvo-run ended with status $status after SIG$signal, not $expected_status: $(cat "$work/stderr")"
  if [ "$signal" != KILL ]; then
    grep -q "stopped by SIG$signal" "$work/stderr" || fail "no word of the signal: $(cat "$work/stderr")"
  fi
  [ "$(stat -c %s "$disk")" = 174848 ] || fail "the image changed its size"
  extract "$disk"
  [ -f "$work/out/killtest.prg" ] || fail "cbmconvert found no killtest: $(ls "$work/out")"
  cmp -s "$work/out/killtest.prg" "$work/expected.prg" ||
    fail "killtest is not what was saved: $(od -An -tx1 "$work/out/killtest.prg" | head -3)"
  cmp -s "$work/out/extra.prg" "$work/extra.prg" || fail "the file cc1541 added reads back differently"
  ;;
two_drives)
  # The same file by two names: a second drive would allocate the same
  # blocks as the first.
  (cd "$work" && cc1541 -q -n 'shared' -i 'sh 2a' same.d64 >/dev/null) || fail "cc1541 could not make an image"
  ln -s same.d64 "$work/alias.d64"
  status=0
  "$run" --drive8 "$work/same.d64" --drive9 "$work/alias.d64" --frames 10 >/dev/null 2>"$work/stderr" || status=$?
  [ "$status" = 1 ] || fail "two drives on one image ran (status $status)"
  grep -q "alias.d64" "$work/stderr" || fail "the refusal does not name the file: $(cat "$work/stderr")"
  grep -q "drive 8" "$work/stderr" || fail "the refusal does not name the drive that has it: $(cat "$work/stderr")"
  ;;
*)
  fail "unknown case $case_name"
  ;;
esac
echo "PASS: $case_name"

#!/usr/bin/env bash
# Builds the fuzzers of the files users bring (disk images, T64, LYNX and
# P00 archives, snapshots, the preferences file, program files) with clang
# in a folder of its own and runs each for a bounded time on a small seed
# corpus, two at a time.
#   scripts/fuzz_drives.sh [BUILD_DIR] [SECONDS_EACH] [extra libFuzzer options]
# Exit status 77 means skipped (no clang with libFuzzer, outside CI).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-fuzz}
seconds=${2:-60}
shift $(( $# < 2 ? $# : 2 ))

# libFuzzer comes with clang's runtime package; try it on an empty target.
probe=$(mktemp -d)
trap 'rm -rf "$probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }' >"$probe/probe.cpp"
if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" >/dev/null 2>&1; then
  message="fuzz: clang++ with libFuzzer is not available (scripts/setup.sh installs clang and libclang-rt-14-dev)"
  if [ "${CI:-}" = "true" ]; then echo "$message" >&2; exit 1; fi
  echo "$message; skipped"
  exit 77
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKOLVO_FUZZ=ON \
      -DKOLVO_BUILD_TESTS=OFF -DKOLVO_BUILD_BENCH=OFF -DKOLVO_BUILD_SDL=OFF >/dev/null
targets=(fuzz_drives fuzz_t64 fuzz_lynx fuzz_p00 fuzz_snapshot fuzz_preferences fuzz_program)
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target "${targets[@]}"

# Seeds: image kind, patch count, patches, then operations (see
# fuzz/fuzz_drives.cpp): 00 open ch len name, 01 close ch, 02 read ch n,
# 03 write ch len data repeat, 04 command len text, 05 reply, 06 reset,
# 07-0A raw bus calls, 0B disk out/in.
seeds="$build/fuzz-seeds"
rm -rf "$seeds"
mkdir -p "${targets[@]/#/$seeds/}"
seed() { printf "$2" >"$seeds/$1"; }
listing='\x00\x00\x01$\x02\x00\x20\x01\x00\x05'
seed fuzz_drives/listing "\x00\x00$listing"
seed fuzz_drives/save-load "\x00\x00\x00\x01\x03NEW\x03\x01\x08ABCDEFGH\x40\x01\x01\x05\x00\x00\x03NEW\x02\x00\x04\x01\x00\x00\x01\x08@0:FIRST\x03\x01\x04WXYZ\x02\x01\x01\x05$listing"
seed fuzz_drives/blocks "\x00\x00\x00\x02\x01#\x04\x09B-P 2 200\x03\x02\x08ABCDEFGH\x08\x04\x0aU2 2 0 1 0\x04\x0cB-R 2 0 18 1\x02\x02\x01\x04\x0aB-A 0 18 0\x05\x04\x06M-R\x00\x03\xff\x05\x04\x0bM-W\x00\x05\x04ABCD\x04\x09B-F 0 1 0\x05\x01\x02"
seed fuzz_drives/disk-commands "\x00\x00\x04\x0cS0:F*,SECOND\x05\x04\x10R0:NEWNAME=FIRST\x05\x04\x16C0:COPY=NEWNAME,LOCKED\x05\x04\x01V\x04\x01I\x05$listing\x04\x07N:QUICK\x05\x04\x0aN:FULL,ID\x05$listing"
seed fuzz_drives/sequential "\x00\x00\x00\x02\x0aSECOND,S,A\x03\x02\x10HELLO WORLD 1234\x10\x01\x02\x00\x03\x0aSECOND,S,R\x02\x03\x10\x01\x03\x00\x04\x01$\x02\x04\x02\x05"
seed fuzz_drives/directory-loop "\x00\x02\x01\x01\x00\x12\x01\x01\x01\x01$listing\x00\x01\x01X\x03\x01\x01Z\x01\x01\x01\x05\x04\x01V\x05"
seed fuzz_drives/file-loop "\x00\x02\x00\x15\x01\x01\x00\x15\x00\x01$listing\x00\x00\x05FIRST\x02\x00\xff\x02\x00\xff\x02\x00\xff\x05\x04\x08S0:FIRST\x05"
seed fuzz_drives/short-x64 "\x05\x23\x16\x00\x00$listing\x00\x01\x01X\x03\x01\x01Z\x01\x01\x01\x05"
seed fuzz_drives/error-bytes "\x01\x02\x80\x00\x00\x05\x80\x02\x00\x0f$listing\x00\x00\x05FIRST\x02\x00\x10\x05"
seed fuzz_drives/forty-tracks "\x02\x00\x00\x02\x01#\x04\x0cU1 2 0 40 16\x02\x02\x01\x05\x00\x01\x03BIG\x03\x01\xff\x00\x0f\x01\x01\x05$listing"
seed fuzz_drives/validate-bad-map-link "\x00\x01\x01\x00\x00\x63\x04\x01V\x05$listing"
seed fuzz_drives/validate-broken-chain "\x00\x02\x01\x00\x00\x63\x00\x01\x00\x63\x04\x01V\x05\x04\x01I\x04\x01V\x05"
seed fuzz_drives/bus-traffic "\x00\x00\x07\x28\x08\xf2\x09#\x01\x07\x3f\x07\x48\x08\x62\x0a\x04\x0b\x0a\x02\x0b\x07\x28\x08\xe2\x07\x3f\x06\x05"

# Archives: length (low, high), the archive, then the same operations.
archive_ops='\x00\x00\x01$\x02\x00\x04\x05\x00\x00\x01*\x02\x00\x01\x00\x02\x05TWO,S\x02\x02\x01\x00\x01\x01X\x03\x01\x02AB\x00\x05\x04\x07S0:ONE\x05\x04\x0bR0:NEW=ONE\x05\x0b\x0b'
pad16() { printf '%s' "$1"; head -c $((16 - ${#1})) /dev/zero | tr '\0' ' '; }
{
  printf '\x86\x00C64S tape image file\0\0\0\0\0\0\0\0\0\0\0\0\x01\x01\x02\x00\x02\x00\x00\x00'
  pad16 SEED; printf '        '
  printf '\x01\x82\x01\x08\x05\x08\x00\x00\x80\x00\x00\x00\x00\x00\x00\x00'; pad16 ONE
  printf '\x01\x82\x00\xc0\xf0\xff\x00\x00\x84\x00\x00\x00\x00\x00\x00\x00'; pad16 TWO
  printf '\x0b\x08\x0a\x00\x07\x08'
  printf "$archive_ops"
} >"$seeds/fuzz_t64/two-files"
{
  printf '\xff\x01\x01\x08\x5b\x08\x0a\x00\x97'; head -c 49 /dev/zero | tr '\0' ' '
  printf 'USE LYNX TO DISSOLVE THIS FILE":\x8910\0\0\0\r 1  *LYNX*\r 2 \r'
  printf 'ONE\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\r 1\rP\r 5 \r'
  printf 'TWO\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\r 1\rS\r 4 \r'
} >"$seeds/fuzz_lynx/two-files.head"
# The directory block is 254 bytes; the files follow.
{
  head -c 256 "$seeds/fuzz_lynx/two-files.head"; head -c $((256 - $(stat -c %s "$seeds/fuzz_lynx/two-files.head"))) /dev/zero
  printf '\x01\x08\xaa\xbb'; head -c 250 /dev/zero; printf '\x00\xc0\x01'
  printf "$archive_ops"
} >"$seeds/fuzz_lynx/two-files"
rm "$seeds/fuzz_lynx/two-files.head"
{
  printf '\x1e\x00C64File\0ONE\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\xa0\0\0\x01\x08\x01\x02'
  printf "$archive_ops"
} >"$seeds/fuzz_p00/one-file"

# Snapshots: one written by a running machine, and the same cut short.
fixture="$root/tests/acceptance/fixtures/snapshot-basic-sprites.fss"
cp "$fixture" "$seeds/fuzz_snapshot/basic-sprites"
head -c 20000 "$fixture" >"$seeds/fuzz_snapshot/cut-short"
# Preferences: values out of range, drives named, a line too long.
seed fuzz_preferences/out-of-range "SkipFrames = -5\nREUSize = 512K\nSIDType = SIDCARD\nZoom = 7\nScale = -1\nButtonX = 2147483647\nButtonY = -2147483648\nButtonB = 99999999999\nJoystick1Port = 9\n"
seed fuzz_preferences/drives "DrivePath8 = /nonexistent/disk.d64\nDrivePath9 = $fixture\nEmul1541Proc = TRUE\nREUSize = 128K\nDisplayType = SCREEN\n"
{ printf 'ViewPort = '; head -c 600 /dev/zero | tr '\0' x; printf '\nZoom = 2\n'; } >"$seeds/fuzz_preferences/long-line"
# Programs: BASIC at $0801, a loop writing the border, one that runs past $FFFF.
seed fuzz_program/basic '\x01\x08\x0b\x08\x0a\x00\x99\x22HI\x22\x00\x00\x00'
seed fuzz_program/border '\x00\xc0\xee\x20\xd0\xa9\x87\x8d\x00\xdf\x8d\x01\xdf\x4c\x00\xc0'
seed fuzz_program/past-top '\xf8\xff\x78\xa9\x35\x85\x01\xea\xea\xea\x02\x02\x02\x02'

# Options of each target beyond the common ones.
declare -A options=(
  [fuzz_drives]="-dict=$root/fuzz/drives.dict -max_len=4096"
  [fuzz_t64]="-dict=$root/fuzz/drives.dict -max_len=4096"
  [fuzz_lynx]="-dict=$root/fuzz/drives.dict -max_len=4096"
  [fuzz_p00]="-dict=$root/fuzz/drives.dict -max_len=4096"
  [fuzz_snapshot]="-max_len=70000"
  [fuzz_preferences]="-dict=$root/fuzz/preferences.dict -max_len=4096"
  [fuzz_program]="-max_len=4096"
)

# Two at a time; a finding stops the run with the fuzzer's report.
status=0
run_target() {
  local target=$1 corpus="$build/fuzz-corpus/$1"
  shift
  mkdir -p "$corpus"
  # shellcheck disable=SC2086  # the options are words
  "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 ${options[$target]} \
    -artifact_prefix="$build/$target-" -print_final_stats=1 "$@" \
    "$corpus" "$seeds/$target" >"$build/$target.log" 2>&1
}
pids=()
for target in "${targets[@]}"; do
  run_target "$target" "$@" &
  pids+=($!)
  if [ ${#pids[@]} -eq 2 ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[1]}")
  fi
done
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
for target in "${targets[@]}"; do
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$target.log" | grep -o '[0-9]*$' || echo "?")
  echo "$target: $runs inputs in ${seconds} s"
  # A fuzzer that ran nothing (a bad option, a crash at start) is a failure too.
  [ "$runs" = "?" ] && { tail -20 "$build/$target.log"; status=1; }
  grep -q 'ERROR\|SUMMARY' "$build/$target.log" && { tail -40 "$build/$target.log"; status=1; }
done
exit $status

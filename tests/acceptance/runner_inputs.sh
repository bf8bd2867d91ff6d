#!/usr/bin/env bash
# kolvo-run refuses bad input with a message naming the problem and status
# 1, and never crashes: firmware, options, files for the drives and to
# autostart, snapshots, outputs it could not write and text it could not type.
# Usage: runner_inputs.sh KOLVO-RUN [FIRMWARE-DIR]
set -uo pipefail
run=$1
firmware=${2:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
expect() {  # status, pattern in stderr (none: anything), description, command...
  local want=$1 pattern=$2 what=$3
  shift 3
  local status=0
  "$@" >"$work/out.txt" 2>"$work/err.txt" || status=$?
  if [ "$status" -ne "$want" ] || { [ -n "$pattern" ] && ! grep -q -e "$pattern" "$work/err.txt"; }; then
    echo "FAIL: $what: status $status, said: $(head -3 "$work/err.txt")" >&2
    failures=$((failures + 1))
  fi
}

# Firmware: missing and wrong-sized images are named with their place; one
# message says what the four files are and where they go.
mkdir "$work/roms"
expect 1 "basic.rom not found or unreadable in $work/roms" "missing firmware" "$run" --rom-dir "$work/roms" --frames 1
for line in "basic.rom *8192 bytes *SHA-1 79015323128650c742a3694c9429aa91f355905e" \
            "kernal.rom *8192 bytes *SHA-1 1d503e56df85a62fee696e7618dc5b4e781df1bb" \
            "char.rom *4096 bytes *SHA-1 adc7c31e18c7c7413d54802ef2f4193da14711aa" \
            "1541.rom *16384 bytes *SHA-1 b9b0a6870a2e9d23b7578d591ba8e8ef2ed8037d" "roms/" "--rom-dir DIR"; do
  grep -q -e "$line" "$work/err.txt" || { echo "FAIL: the firmware message lacks '$line'" >&2; failures=$((failures + 1)); }
done
# The 1541's image is needed only by the processor-level drive.
if [ -n "$firmware" ] && [ -f "$firmware/kernal.rom" ]; then
  mkdir "$work/three"
  cp "$firmware/basic.rom" "$firmware/kernal.rom" "$firmware/char.rom" "$work/three/"
  expect 0 "" "firmware without the 1541's image" "$run" --rom-dir "$work/three" --frames 5
  expect 1 "--true-drive: TRUE DRIVE EMULATION needs .*1541.rom" "--true-drive without the 1541's image" \
    "$run" --rom-dir "$work/three" --true-drive --frames 5
  # Asked for by the settings, the drive works at DOS level instead, and says so.
  echo "Emul1541Proc = TRUE" >"$work/drive.ini"
  expect 0 "TRUE DRIVE EMULATION needs .*drives work at DOS level" "settings asking for the processor-level drive" \
    "$run" --rom-dir "$work/three" --settings "$work/drive.ini" --frames 5
fi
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

# Files for a drive or to start: each refused before the run with the file
# and its problem named, never left as an absent drive.
: >"$work/empty.d64"
head -c 1000 /dev/zero >"$work/short.d64"
head -c 300000 /dev/zero >"$work/large.d64"
head -c 180000 /dev/zero >"$work/odd.d64"
head -c 819200 /dev/zero >"$work/disk.d81"
mkdir "$work/folder.d64"
printf 'C\x15\x41\x64\x01\x02\x00\x50' >"$work/tracks.x64"
{ printf 'C\x15\x41\x64\x01\x02\x00\x23'; head -c 5000 /dev/zero; } >"$work/cut.x64"
head -c 174848 /dev/zero >"$work/good.d64"
while IFS='|' read -r file pattern; do
  for option in --drive8 --drive11 --autostart; do
    expect 1 "$work/$file: $pattern" "$option $file" "$run" "$option" "$work/$file" --frames 5
  done
done <<'EOF'
empty.d64|the file is empty
short.d64|cut short: 1,000 bytes
large.d64|too large for a D64 image: 300,000 bytes
odd.d64|180,000 bytes is no D64 image size
disk.d81|a D81 image
folder.d64|a folder
tracks.x64|the X64 header gives 80 tracks
cut.x64|X64 image cut short
missing.d64|No such file or directory
EOF
expect 1 "good.d64: --autostart puts it into drive 8, and --drive8 asks for" "--autostart and --drive8 disks" \
  "$run" --autostart "$work/good.d64" --drive8 "$work/good.d64" --frames 5
expect 0 "" "--autostart of a program with a --drive8 disk" \
  "$run" --autostart "$work/long.prg" --drive8 "$work/good.d64" --frames 5
echo "a text file" >"$work/notes.txt"
expect 1 "notes.txt: not a disk image, tape archive, program or snapshot" "autostart of a text file" \
  "$run" --autostart "$work/notes.txt" --frames 5
echo "nonsense" >"$work/broken.fss"
expect 1 "broken.fss: not a snapshot" "a snapshot that is none" "$run" --load-snapshot "$work/broken.fss" --frames 5

# Outputs are checked before the run, with the reason.
expect 1 "$work/none/shot.png: cannot be written: the folder $work/none does not exist" "screenshot folder" \
  "$run" --screenshot "$work/none/shot.png" --frames 5
expect 1 "$work: cannot be written: a folder" "wav onto a folder" "$run" --wav "$work" --frames 5
expect 1 "good.d64/x.fss: cannot be written: $work/good.d64 is not a folder" "snapshot under a file" \
  "$run" --save-snapshot "$work/good.d64/x.fss" --frames 5
expect 1 "top.png: cannot be written" "top screen" "$run" --top-screen "$work/none/top.png" --frames 5
[ ! -e "$work/none" ] || { echo "FAIL: a refused output left $work/none behind" >&2; failures=$((failures + 1)); }

# Text to type: a character no key types is refused at once; text the run
# never typed fails it, and so does text cut off by the end of the run.
expect 1 "--type: '{' has no key on the C64" "untypable brace" "$run" --type 'PRINT {1}' --frames 5
expect 1 "--type: '$(printf '\xc3\xa9')' has no key" "untypable accent" "$run" --type "$(printf 'caf\xc3\xa9')" --frames 5
expect 1 "nothing was typed: the READY prompt never showed" "typing before READY" "$run" --type 'PRINT 1\n' --frames 5
expect 1 "still to be typed when the run ended" "typing cut off" "$run" --type "PRINT $(printf '%060d' 7)\n" --frames 40
expect 0 "" "typed text and signs" "$run" --type "$(printf 'PRINT "\xc2\xa3^_",1\\n')" --frames 200
"$run" --help | grep -q "goes on until it is stopped" ||
  { echo "FAIL: the help does not say what a run without a limit does" >&2; failures=$((failures + 1)); }

# A snapshot cut short is refused with the reason before anything runs.
head -c 1000 "$(dirname "$0")/fixtures/snapshot-basic-sprites.fss" >"$work/cut.fss"
expect 1 "kolvo-run: $work/cut.fss: file ends inside main RAM" "snapshot cut short" \
       "$run" --settings /dev/null --sd "$work/sd" --load-snapshot "$work/cut.fss" --frames 5

[ "$failures" -eq 0 ] || exit 1
echo "all refusals as expected"

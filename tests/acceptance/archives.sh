#!/usr/bin/env bash
# Programs stored in T64, LYNX and P00 archives load and run as the plain
# program does. LYNX and P00 files are written by Debian's cbmconvert; T64
# files are built here from the format's published layout and read back by
# cbmconvert, so that the drive is held to what other tools make and read.
# Usage: archives.sh KOLVO_RUN
set -euo pipefail
run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/xdg"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if ! command -v cbmconvert >/dev/null; then
  [ "${CI:-}" = true ] && fail "cbmconvert is not installed"
  echo "SKIP: cbmconvert is not installed"
  exit 77
fi

byte() { printf "\\$(printf %03o $(($1 & 255)))"; }
word() { byte "$1"; byte $(($1 >> 8)); }
long() { word $(($1 & 65535)); word $(($1 >> 16)); }
# padded TEXT WIDTH FILL: TEXT filled up to WIDTH bytes with FILL.
padded() {
  printf '%s' "$1"
  local i
  for ((i = ${#1}; i < $2; ++i)); do printf "$3"; done
}

# basic_program FILE LINE-BYTES...: a one-line BASIC program at $0801 (the
# line's bytes given as printf escapes, tokens included), then data bytes
# from standard input.
basic_program() {
  local file=$1 line=$2 body
  body=$(printf "$line" | wc -c)
  { word 0x0801; word $((0x0801 + 4 + body + 1)); word 10; printf "$line"; printf '\0\0\0'; cat; } >"$file"
}

# The program sums 800 bytes stored behind it (four blocks of an archive):
# a byte lost or moved anywhere in the load changes the sum it prints.
#   10 S=0:FORI=2100TO2899:S=S+PEEK(I):NEXT:PRINT"SUM"S
LC_ALL=C awk 'BEGIN { for (i = 0; i < 900; ++i) printf "%c", (i * 37 + int(i / 256) * 11) % 255 + 1 }' </dev/null |
  LC_ALL=C basic_program "$work/sum.prg" 'S\xb20:\x81I\xb22100\xa42899:S\xb2S\xaa\xc2(I):\x82:\x99"SUM"S'
#   10 PRINT"OTHER"
basic_program "$work/other.prg" '\x99"OTHER"' </dev/null

# make_t64 SIGNATURE OUT [END-ADDRESS-OF-THE-FIRST-FILE] < list of NAME=PRG
make_t64() {
  local signature=$1 out=$2 firstEnd=${3:-}
  local names=() files=() name file
  while IFS== read -r name file; do
    names+=("$name")
    files+=("$file")
  done
  local count=${#files[@]} offset k size start end
  offset=$((64 + 32 * count))
  {
    padded "$signature" 32 '\0'
    word 0x0101; word "$count"; word "$count"; word 0
    padded "ARCHIVE TEST" 24 ' '
    for ((k = 0; k < count; ++k)); do
      size=$(($(stat -c %s "${files[k]}") - 2))
      start=$(od -An -tu1 -N2 "${files[k]}" | awk '{ print $1 + 256 * $2 }')
      end=$((start + size))
      [ "$k" -eq 0 ] && [ -n "$firstEnd" ] && end=$firstEnd
      byte 1; byte 0x82; word "$start"; word "$end"; word 0; long "$offset"; long 0
      padded "${names[k]}" 16 ' '
      offset=$((offset + size))
    done
    for ((k = 0; k < count; ++k)); do tail -c +3 "${files[k]}"; done
  } >"$out"
}

# run_screen OUT ARGS...: the text screen at the end of a run.
run_screen() {
  local out=$1
  shift
  "$run" "$@" --dump-screen >"$out" 2>"$work/stderr" || fail "kolvo-run $* exited with $?: $(cat "$work/stderr")"
}

# The plain program's result is the reference.
run_screen "$work/plain" --autostart "$work/sum.prg" --frames 400
expected=$(grep '^SUM' "$work/plain") || fail "the plain program printed no sum: $(cat "$work/plain")"

# Archives of every kind, each holding the program first.
(cd "$work" && cbmconvert -v0 -L "$work/both.lnx" sum.prg other.prg) || fail "cbmconvert -L failed"
(cd "$work" && cbmconvert -v0 -P sum.prg) || fail "cbmconvert -P failed"
for signature in "C64S tape file" "C64S tape image file" "C64 tape image file"; do
  out="$work/${signature// /-}.t64"
  printf 'SUM=%s\nOTHER=%s\n' "$work/sum.prg" "$work/other.prg" | make_t64 "$signature" "$out"
  # The layout is the one other tools read.
  mkdir -p "$work/readback" && rm -f "$work/readback"/*
  (cd "$work/readback" && cbmconvert -v0 -N -t "$out") || fail "cbmconvert -t cannot read $out"
  cmp -s "$work/readback/sum.prg" "$work/sum.prg" || fail "cbmconvert reads another program from $out"
  cmp -s "$work/readback/other.prg" "$work/other.prg" || fail "cbmconvert reads another second program from $out"
done
# A wrong end address far past the end of the file, as many writers left it.
printf 'SUM=%s\n' "$work/sum.prg" | make_t64 "C64S tape file" "$work/wrong-end.t64" 0xFFF0

for archive in "$work/both.lnx" "$work/sum.p00" "$work"/*.t64; do
  run_screen "$work/screen" --autostart "$archive" --frames 400
  got=$(grep '^SUM' "$work/screen") || fail "$(basename "$archive"): no sum printed: $(cat "$work/screen")"
  [ "$got" = "$expected" ] || fail "$(basename "$archive"): printed '$got', the plain program '$expected'"
done

# By name and pattern, and the listing, from a drive holding an archive.
status=$'1 OPEN15,8,15:INPUT#15,A,B$,C,D:PRINTA;B$;C;D:CLOSE15\nRUN\n'
for archive in "$work/both.lnx" "$work/C64S-tape-file.t64"; do
  run_screen "$work/screen" --drive8 "$archive" --type $'LOAD"OT*",8\nRUN\nLOAD"$",8\nLIST\n' --frames 400
  grep -q '^OTHER' "$work/screen" || fail "$(basename "$archive"): LOAD\"OT*\" did not run OTHER: $(cat "$work/screen")"
  grep -q '"SUM" *PRG' "$work/screen" && grep -q '"OTHER" *PRG' "$work/screen" ||
    fail "$(basename "$archive"): the listing lacks a file: $(cat "$work/screen")"
  run_screen "$work/screen" --drive8 "$archive" --type $'SAVE"NEW",8\n'"$status" --frames 300
  grep -q '^ 26 WRITE PROTECT ON 0  0' "$work/screen" || fail "$(basename "$archive"): SAVE: $(cat "$work/screen")"
done

# A damaged archive is refused at once, naming the file and the fault.
head -c 80 "$work/C64S-tape-file.t64" >"$work/cut.t64"
code=0
"$run" --autostart "$work/cut.t64" --frames 10 2>"$work/stderr" >/dev/null || code=$?
[ "$code" -eq 1 ] && grep -q "cut.t64: the T64 directory lists no files" "$work/stderr" ||
  fail "damaged T64: status $code: $(cat "$work/stderr")"
echo "archives: plain, LYNX, P00 and four T64 files print '$expected'"

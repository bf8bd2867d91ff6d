#!/usr/bin/env bash
# kolvo-run as a person would drive the console: touches on the on-screen
# keyboard type PRINT 2+2 and RETURN, and the C64 answers 4; RUN/STOP on a
# button and RESTORE touched restart BASIC. Also the pictures it writes, and
# the refusal of a picture path it cannot write.
# Usage: frontend_headless.sh KOLVO_RUN
set -euo pipefail
run=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Centres of the keys on the bottom screen.
declare -A key=(
  [P]="190 174" [R]="94 174" [I]="158 174" [N]="142 206" [T]="110 174"
  [SPACE]="130 222" [2]="54 158" [PLUS]="198 158" [RETURN]="254 190"
)
frame=200  # the READY prompt is there long before
{
  echo "# PRINT 2+2 on the on-screen keyboard"
  for k in P R I N T SPACE 2 PLUS 2 RETURN; do
    echo "$frame touch ${key[$k]}"
    echo "$((frame + 3)) untouch"
    frame=$((frame + 6))
  done
} >"$work/typing.txt"

"$run" --frames 320 --sd "$work/sd" --script "$work/typing.txt" --dump-screen \
  --screenshot "$work/shot.png" --top-screen "$work/top.png" >"$work/screen.txt" 2>"$work/stderr.txt" \
  || fail "kolvo-run exited with $? ($(cat "$work/stderr.txt"))"
grep -qx 'READY.' "$work/screen.txt" || fail "no READY. on the screen: $(cat "$work/screen.txt")"
grep -qx 'PRINT 2+2' "$work/screen.txt" || fail "the touches did not type PRINT 2+2: $(cat "$work/screen.txt")"
grep -A1 -x 'PRINT 2+2' "$work/screen.txt" | tail -1 | grep -qx ' 4' || fail "the C64 did not answer 4: $(cat "$work/screen.txt")"
[ -d "$work/sd/c64" ] || fail "--sd did not make the card folder with c64/"

pixel() { convert "$1" -format "%[pixel:p{$2,$3}]" info:; }
identify -format '%wx%h' "$work/shot.png" | grep -qx 384x272 || fail "the screenshot is not 384x272"
identify -format '%wx%h' "$work/top.png" | grep -qx 400x240 || fail "the top screen is not 400x240"
# Blue screen inside light blue border, in the frame presentation's colours.
[ "$(pixel "$work/shot.png" 192 200)" = "srgb(53,40,121)" ] || fail "screenshot: no blue screen ($(pixel "$work/shot.png" 192 200))"
[ "$(pixel "$work/shot.png" 5 5)" = "srgb(108,94,181)" ] || fail "screenshot: no light blue border ($(pixel "$work/shot.png" 5 5))"
# Zoom 0: picture column 0 at screen column 8, row 14 at screen row 0.
[ "$(pixel "$work/top.png" 200 180)" = "srgb(53,40,121)" ] || fail "top screen: no blue screen"
[ "$(pixel "$work/top.png" 10 5)" = "srgb(108,94,181)" ] || fail "top screen: no border"
[ "$(pixel "$work/top.png" 3 100)" = "srgb(0,0,0)" ] || fail "top screen: left of the picture is not black"

# RUN/STOP+RESTORE on the console: RUN/STOP on the X button, RESTORE
# touched on the keyboard. The program that keeps the border red stops and
# the screen is cleared with its colours back.
echo "ButtonX = 31" >"$work/prefs.ini"
cat >"$work/restore.txt" <<'EOF'
300 press X
306 touch 250 170
309 untouch
312 release X
EOF
"$run" --frames 400 --settings "$work/prefs.ini" --script "$work/restore.txt" --type '10 POKE53280,2:GOTO10\nRUN\n' \
  --dump-screen --screenshot "$work/restore.png" >"$work/restore.out" 2>"$work/stderr.txt" ||
  fail "RUN/STOP+RESTORE run failed: $(cat "$work/stderr.txt")"
grep -qx 'READY.' "$work/restore.out" && ! grep -q 'GOTO\|BREAK' "$work/restore.out" ||
  fail "RUN/STOP+RESTORE did not restart BASIC on a clear screen: $(cat "$work/restore.out")"
[ "$(pixel "$work/restore.png" 5 5)" = "srgb(108,94,181)" ] ||
  fail "RUN/STOP+RESTORE did not restore the border ($(pixel "$work/restore.png" 5 5))"

# A picture that cannot be written fails the run.
if "$run" --frames 5 --screenshot "$work/missing/shot.png" 2>"$work/stderr.txt"; then
  fail "an unwritable screenshot path gave exit status 0"
else
  status=$?
  [ "$status" -eq 1 ] || fail "an unwritable screenshot path gave exit status $status, not 1"
  grep -q "$work/missing/shot.png" "$work/stderr.txt" || fail "no message naming the screenshot path"
fi
echo "ok"

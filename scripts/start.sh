#!/usr/bin/env bash
# Sets up, builds and starts the emulator. Arguments go to kolvo.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
# The firmware is built into the program from roms/; a checkout without it
# takes it from beside the checkout, where CI keeps it.
for rom in basic.rom kernal.rom char.rom 1541.rom; do
  if [ ! -f "roms/$rom" ] && [ -f "../shared/roms/$rom" ]; then
    mkdir -p roms
    cp "../shared/roms/$rom" roms/
  fi
done
# Only the program: the tests and benchmarks are built by scripts/test.sh.
./scripts/build.sh kolvo
exec ./build/apps/kolvo "$@"

#!/usr/bin/env bash
# Sets up, builds and starts the emulator. Arguments go to kolvo.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh
exec ./build/apps/kolvo "$@"

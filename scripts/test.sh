#!/usr/bin/env bash
# Sets up, builds and runs every test: the optimised build runs the unit and
# acceptance tests, the sanitizer build runs the unit tests again.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
if [ -z "${KOLVO_TESTDATA:-}" ] && [ -d ../shared/testdata ]; then
  KOLVO_TESTDATA=$(cd ../shared/testdata && pwd)
  export KOLVO_TESTDATA
fi
jobs=$(nproc 2>/dev/null || echo 2)

./scripts/build.sh
(cd build && ctest --output-on-failure -j "$jobs")

./scripts/build.sh sanitize
(cd build-sanitize && ctest --output-on-failure -j "$jobs" -L unit)

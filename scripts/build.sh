#!/usr/bin/env bash
# Builds into build/ (optimised) or, with "sanitize", into build-sanitize/.
# Targets named after the options build only those (./scripts/build.sh kolvo).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
if [ "${1:-}" = "sanitize" ]; then
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DKOLVO_SANITIZE=ON \
        -DKOLVO_BUILD_BENCH=OFF >/dev/null
  cmake --build build-sanitize -j "$jobs" --target kolvo_unit_tests
else
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  if [ $# -gt 0 ]; then
    cmake --build build -j "$jobs" --target "$@"
  else
    cmake --build build -j "$jobs"
  fi
fi

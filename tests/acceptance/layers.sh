#!/usr/bin/env bash
# Usage: layers.sh BUILD_DIR LIBRARY...
# For each library: its own header builds with its include paths, and a
# front-end header is not found.
set -uo pipefail
build=$1
shift
status=0
for library in "$@"; do
  if ! out=$(cmake --build "$build" --target "layer_probe_own_$library" 2>&1); then
    echo "FAIL: $library does not build its own header:" >&2
    echo "$out" | tail -20 >&2
    status=1
    continue
  fi
  if out=$(cmake --build "$build" --target "layer_probe_front_$library" 2>&1); then
    echo "FAIL: $library can include the front end" >&2
    status=1
  elif ! grep -q 'frontend/console/console.h: No such file' <<<"$out"; then
    echo "FAIL: $library's front-end probe failed for another reason:" >&2
    echo "$out" | tail -20 >&2
    status=1
  else
    echo "ok: $library cannot include the front end"
  fi
done
exit $status

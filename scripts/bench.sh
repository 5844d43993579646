#!/usr/bin/env bash
# Runs every benchmark built from bench/*.cc in the given build directory,
# one after another, and fails when any of them fails.
# Usage: scripts/bench.sh BUILD_DIR
set -u
build=${1:?usage: scripts/bench.sh BUILD_DIR}
src=$(cd "$(dirname "$0")/.." && pwd)/bench
status=0
for source in "$src"/*.cc; do
  [ -e "$source" ] || continue
  name=$(basename "$source" .cc)
  if [ ! -x "$build/$name" ]; then
    echo "== $name: not built"
    status=1
    continue
  fi
  echo "== $name"
  "$build/$name" || { echo "== $name failed"; status=1; }
done
exit $status

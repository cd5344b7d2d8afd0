#!/usr/bin/env bash
# Runs the benchmark programs of the release build (scripts/build.sh release first).
set -euo pipefail
cd "$(dirname "$0")/.."
for b in build-release/bench/*_bench; do
  [ -x "$b" ] || continue
  echo "== $b"
  "$b" --benchmark_min_time=0.2 "$@"
done

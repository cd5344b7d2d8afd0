#!/usr/bin/env bash
# Configures and builds the project, or only the TARGETs named.
# Usage: scripts/build.sh [release|debug|asan|tsan] [TARGET...]
# Build folders: build-release, build-debug, build-asan, build-tsan.
set -euo pipefail
cd "$(dirname "$0")/.."
kind="${1:-release}"
shift || true
case "$kind" in
  release) args=(-DCMAKE_BUILD_TYPE=Release) ;;
  debug)   args=(-DCMAKE_BUILD_TYPE=Debug) ;;
  asan)    args=(-DCMAKE_BUILD_TYPE=Debug -DQEP_ASAN=ON -DQEP_BUILD_BENCH=OFF) ;;
  tsan)    args=(-DCMAKE_BUILD_TYPE=Debug -DQEP_TSAN=ON -DQEP_BUILD_BENCH=OFF) ;;
  *) echo "unknown build kind: $kind" >&2; exit 2 ;;
esac
cmake -S . -B "build-$kind" -G Ninja "${args[@]}" >/dev/null
targets=()
[[ $# -gt 0 ]] && targets=(--target "$@")
cmake --build "build-$kind" -j "$(nproc)" "${targets[@]}"

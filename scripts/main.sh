#!/usr/bin/env bash
# The main job of the README: installs what is missing, builds the release build and
# runs what the system offers so far: the codec and cipher benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
scripts/bench.sh

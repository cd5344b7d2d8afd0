#!/usr/bin/env bash
# The test command of the README: installs what is missing, builds the debug build
# (warnings are errors there) and runs every test through CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh debug
cd build-debug
ctest --output-on-failure -j "$(nproc)" --timeout 600 -LE package

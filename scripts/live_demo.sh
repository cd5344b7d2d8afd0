#!/usr/bin/env bash
# A real remote-support session on this machine: qepserver on loopback, a virtual partner
# desktop (Xvfb with an xterm) whose partner joins the console's room, and the operator
# console in Support mode on your display, where you see and steer the virtual desktop.
# Without a display the console runs on another Xvfb, types a line into the xterm and
# saves a screenshot (qep-live-demo.png, or --screenshot FILE).
#   scripts/live_demo.sh [--seconds N] [--screenshot FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-release --target qep_live_demo -j "$(nproc)"
exec build-release/tests/e2e/qep_live_demo "$@"

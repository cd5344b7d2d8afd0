#!/usr/bin/env bash
# The main job of the README: installs what is missing, builds the release build and runs a
# real remote-support session on this machine: qepserver on loopback, a virtual partner
# desktop (Xvfb with an xterm) whose partner side joins the console's room, and the
# operator console in Support mode on your display, steering that desktop. Without a
# display the console runs on another Xvfb, types a line into the xterm and saves a
# screenshot (qep-live-demo.png). Arguments go to the demonstration:
#   scripts/main.sh [--seconds N] [--screenshot FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
exec scripts/live_demo.sh "$@"

#!/usr/bin/env bash
# The main job of the README: installs what is missing, builds the release build, runs the
# benchmarks of the screen path, and starts the relay server on loopback with a demo
# operator, ready for consoles (Ctrl+C stops it).
#   QEP_PORT   HTTP port of the relay server (default 8080)
#   QEP_DATA   folder of its database (default ./qepserver-data)
#   QEP_NO_SERVE=1  stop after the benchmarks
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh release
scripts/bench.sh

[ "${QEP_NO_SERVE:-0}" = 1 ] && exit 0
port="${QEP_PORT:-8080}"
data="${QEP_DATA:-$PWD/qepserver-data}"
mkdir -p "$data"
server=build-release/server/qepserver
if ! "$server" --db "$data/qepserver.db" operator list | grep -q "Demo Operator"; then
  "$server" --db "$data/qepserver.db" operator add "Demo Operator" --code DEMO --pin 1234
fi
echo "qepserver listens on 127.0.0.1:$port (database $data/qepserver.db); Ctrl+C stops it"
exec "$server" --db "$data/qepserver.db" --listen 127.0.0.1 --http-port "$port"

#!/usr/bin/env bash
# Simulated sessions at the console's rates (bench/relay_load.cpp) against qepserver and,
# in the same run, against nginx serving a 56-byte file (the yardstick: the same client,
# status and pointer requests as plain GETs, no held fetch).
#
#   bench/relay_load.sh                                  # release build
#   STEPS=250,500,1000,2000 SECONDS_PER_STEP=5 LOAD=build-debug/bench/relay_load bench/relay_load.sh
set -euo pipefail
cd "$(dirname "$0")/.."

STEPS="${STEPS:-250,500,1000,2000,3000}"
SECONDS_PER_STEP="${SECONDS_PER_STEP:-5}"
SERVER_THREADS="${SERVER_THREADS:-$(nproc)}"
QEPSERVER="${QEPSERVER:-build-release/server/qepserver}"
LOAD="${LOAD:-build-release/bench/relay_load}"
ulimit -n "$(ulimit -Hn)"

work="$(mktemp -d)"
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

"$QEPSERVER" --db "$work/bench.db" operator add Load --code L1 >/dev/null
"$QEPSERVER" --db "$work/bench.db" --listen 127.0.0.1 --http-port 0 --fast-port 0 --admin-port 0 \
  --port-file "$work/port" --threads "$SERVER_THREADS" --log-level error --max-rooms 100000 \
  --max-rooms-per-operator 100000 --max-rooms-per-address 100000 --max-connections 100000 \
  2>"$work/server.log" &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port="$(head -n1 "$work/port")"

mkdir -p "$work/www" "$work/nginx"
head -c 56 /dev/zero | tr '\0' 'a' >"$work/www/status"
chmod -R a+rX "$work/www"
nginx_port=""
while [ -z "$nginx_port" ]; do
  candidate=$(( (RANDOM % 20000) + 20000 ))
  ss -Htan "sport = :$candidate" | grep -q . || nginx_port=$candidate
done
cat >"$work/nginx.conf" <<CONF
worker_processes $SERVER_THREADS;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 65536; }
worker_rlimit_nofile 200000;
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server { listen 127.0.0.1:$nginx_port backlog=4096; root $work/www; }
}
CONF
nginx -c "$work/nginx.conf" &
pids+=($!)
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$nginx_port/status" >/dev/null && break; sleep 0.05; done

echo "qepserver ($SERVER_THREADS threads):"
"$LOAD" --port "$port" --operator "$(printf L1 | od -An -tx1 | tr -d ' \n')" \
  --steps "$STEPS" --seconds "$SECONDS_PER_STEP"
echo
echo "nginx ($SERVER_THREADS workers), same client:"
"$LOAD" --port "$nginx_port" --static /status --steps "$STEPS" --seconds "$SECONDS_PER_STEP"

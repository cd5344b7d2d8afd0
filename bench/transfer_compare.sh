#!/usr/bin/env bash
# A file transfer through the relay server next to plain HTTP: the same file of random
# bytes uploaded with curl (PUT) to nginx and downloaded from it again, both on loopback,
# then transfer_bench (pack, encipher, relay, join, unpack) with the same size, in both
# directions (console to partner, partner to console). With MB = 1024 it also reports the
# peak resident memory of both transfer sides for a 1 GB file.
#
#   bench/transfer_compare.sh [BUILD_DIR] [MB]      default build-release, 50
#
# Prints MB/s of each leg and of the round trip.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-release}"
mb="${2:-50}"
for tool in nginx curl; do command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 1; }; done
[ -x "$build/bench/transfer_bench" ] || { echo "$build/bench/transfer_bench is missing" >&2; exit 1; }

work="$(mktemp -d)"
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

head -c "$((mb << 20))" /dev/urandom >"$work/payload.bin"
mkdir -p "$work/www" "$work/nginx"
# nginx workers may run as another user: they must reach and write the folders.
chmod 755 "$work"
chmod -R a+rwX "$work/www" "$work/nginx"
port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
cat >"$work/nginx.conf" <<CONF
worker_processes 2;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  client_max_body_size 0;
  server {
    listen 127.0.0.1:$port;
    root $work/www;
    dav_methods PUT;
  }
}
CONF
nginx -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.05; done

seconds() { python3 -c "import time; print(time.monotonic())"; }
t0="$(seconds)"
curl -sf -T "$work/payload.bin" "http://127.0.0.1:$port/payload.bin"
t1="$(seconds)"
curl -sf -o "$work/back.bin" "http://127.0.0.1:$port/payload.bin"
t2="$(seconds)"
cmp -s "$work/payload.bin" "$work/back.bin" || { echo "curl round trip changed the file" >&2; exit 1; }
python3 - "$mb" "$t0" "$t1" "$t2" <<'PY'
import sys
mb, t0, t1, t2 = float(sys.argv[1]), *map(float, sys.argv[2:])
print(f"curl upload to nginx      {mb / (t1 - t0):8.1f} MB/s")
print(f"curl download from nginx  {mb / (t2 - t1):8.1f} MB/s")
print(f"curl round trip           {mb / (t2 - t0):8.1f} MB/s")
PY
"$build/bench/transfer_bench" --benchmark_filter="/$mb/" 2>/dev/null | grep BM_ || true

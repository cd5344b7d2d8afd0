#!/usr/bin/env bash
# Load test of the relay server with wrk on loopback, in one run with nginx serving a small
# static file: the practical ceiling for a tiny HTTP answer on this machine.
#
#   bench/relay_wrk.sh            # builds build-release/server/qepserver if missing
#   QEPSERVER=path/to/qepserver DURATION=10 CONNECTIONS=50 bench/relay_wrk.sh
#   LOADS="" MODES=keep-alive bench/relay_wrk.sh   # only the plain load, kept alive
#
# Four loads, each with keep-alive and with a new connection per request (as the consoles
# make them):
#   static   nginx answering a 56-byte file (the size of an enciphered status answer), and
#            a 40-byte file (the size of the connection test's answer)
#   plain    the connection test /0/19 (an enciphered "Ok", 40 bytes), against the 40-byte file
#   status   the status command of a live room (deciphered answer of 19 characters)
#   pointer  a pointer mailbox pair: half the requests post a record as the viewing side,
#            half fetch it as the presenting side
# Prints a Markdown table of requests per second and the ratio to nginx.
set -euo pipefail
cd "$(dirname "$0")/.."

DURATION="${DURATION:-10}"
CONNECTIONS="${CONNECTIONS:-50}"
WRK_THREADS="${WRK_THREADS:-1}"
SERVER_THREADS="${SERVER_THREADS:-$(nproc)}"
QEPSERVER="${QEPSERVER:-build-release/server/qepserver}"

for tool in wrk nginx openssl curl; do
  command -v "$tool" >/dev/null || { echo "relay_wrk: $tool is missing (scripts/install-deps.sh)" >&2; exit 1; }
done
if [ ! -x "$QEPSERVER" ]; then
  cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build build-release --target qepserver -j "$(nproc)"
fi

work="$(mktemp -d)"
chmod 755 "$work"
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The shared text cipher, for reading the server's answers: AES-256 CFB-8 keyed by the
# SHA-256 of the passphrase, the initial vector is the key's encryption of a zero block;
# the answer is the hex of the Base64 of the cipher text.
KEY="$(printf '%s' 5820417396 | openssl dgst -sha256 -r | cut -d' ' -f1)"
IV="$(head -c16 /dev/zero | openssl enc -aes-256-ecb -K "$KEY" -nopad | od -An -tx1 | tr -d ' \n')"
decipher() {
  printf '%b' "$(printf '%s' "$1" | sed 's/../\\x&/g')" | base64 -d |
    openssl enc -d -aes-256-cfb8 -K "$KEY" -iv "$IV"
}
hex() { printf '%s' "$1" | od -An -tx1 | tr -d ' \n'; }

free_port() {
  local p
  while :; do
    p=$(( (RANDOM % 30000) + 20000 ))
    if ! ss -Hltn "sport = :$p" | grep -q .; then echo "$p"; return; fi
  done
}

# --- qepserver with one live room ---------------------------------------------------
"$QEPSERVER" --db "$work/bench.db" operator add Bench --code B1 >/dev/null
"$QEPSERVER" --db "$work/bench.db" --listen 127.0.0.1 --http-port 0 --port-file "$work/port" \
  --threads "$SERVER_THREADS" --log-level warning 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port="$(head -n1 "$work/port")"
base="http://127.0.0.1:$port"

room="$(decipher "$(curl -s "$base/$(hex B1)/1/1/0/0/-1/1")")"   # the console views
console_id="$(echo "$room" | cut -d'|' -f2)"
number="$(echo "$room" | cut -d'|' -f3)"
code="$(printf '%s' "${number: -6}" | rev)"
joined="$(decipher "$(curl -s "$base/0/70/$code//1")")"
partner_id="$(echo "$joined" | cut -d'|' -f2)"
status="$(decipher "$(curl -s "$base/$console_id/32/CO//1")")"
[ "${status:0:5}" = "${console_id:0:5}" ] || { echo "relay_wrk: no room ($room / $status)" >&2; exit 1; }

# --- nginx serving a small file -----------------------------------------------------
mkdir -p "$work/www" "$work/nginx"
head -c 56 /dev/zero | tr '\0' 'a' >"$work/www/status"
head -c 40 /dev/zero | tr '\0' 'a' >"$work/www/plain"
chmod -R a+rX "$work/www"
nginx_port="$(free_port)"
cat >"$work/nginx.conf" <<CONF
worker_processes $SERVER_THREADS;
daemon off;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
nginx -c "$work/nginx.conf" &
nginx_pid=$!
for _ in $(seq 100); do curl -sf "http://127.0.0.1:$nginx_port/status" >/dev/null && break; sleep 0.05; done

# --- wrk scripts --------------------------------------------------------------------
write_scripts() {  # $1: extra header line for Lua ("" or Connection: close)
  local headers="{}"
  [ -n "$1" ] && headers='{["Connection"] = "close"}'
  cat >"$work/status.lua" <<LUA
local n = 0
request = function()
  n = n + 1
  return wrk.format("GET", "/$console_id/32/CO//" .. n, $headers)
end
LUA
  cat >"$work/pointer.lua" <<LUA
local n = 0
local record = "\1\0\0\0\2\0\0\0"
request = function()
  n = n + 1
  if n % 2 == 1 then
    return wrk.format("POST", "/$console_id/42/" .. n, $headers, record)
  end
  return wrk.format("GET", "/$partner_id/46/" .. n, $headers)
end
LUA
  cat >"$work/static.lua" <<LUA
request = function() return wrk.format("GET", "/status", $headers) end
LUA
  cat >"$work/static40.lua" <<LUA
request = function() return wrk.format("GET", "/plain", $headers) end
LUA
  cat >"$work/plain.lua" <<LUA
local n = 0
request = function()
  n = n + 1
  return wrk.format("GET", "/0/19/" .. n, $headers)
end
LUA
}

run_wrk() {  # $1 url, $2 script -> requests per second, non-2xx count
  local out rps errors
  out="$(wrk -t "$WRK_THREADS" -c "$CONNECTIONS" -d "${DURATION}s" -s "$2" "$1" 2>&1)"
  rps="$(echo "$out" | awk '/Requests\/sec/ {print $2}')"
  errors="$(echo "$out" | awk '/Non-2xx/ {print $5}')"
  echo "${rps:-0} ${errors:-0}"
}

echo "| connection | load | requests/s | share of nginx | non-2xx |"
echo "|---|---|---|---|---|"
for mode in ${MODES:-keep-alive close}; do
  if [ "$mode" = close ]; then write_scripts close; else write_scripts ""; fi
  read -r ceiling40 ceiling40_err < <(run_wrk "http://127.0.0.1:$nginx_port" "$work/static40.lua")
  printf '| %s | nginx static 40 B | %.0f | 100 %% | %s |\n' "$mode" "$ceiling40" "$ceiling40_err"
  read -r rps errors < <(run_wrk "$base" "$work/plain.lua")
  share="$(awk -v a="$rps" -v b="$ceiling40" 'BEGIN { if (b > 0) printf "%.0f", 100 * a / b; else print 0 }')"
  printf '| %s | qepserver plain /0/19 | %.0f | %s %% | %s |\n' "$mode" "$rps" "$share" "$errors"
  read -r ceiling ceiling_err < <(run_wrk "http://127.0.0.1:$nginx_port" "$work/static.lua")
  printf '| %s | nginx static 56 B | %.0f | 100 %% | %s |\n' "$mode" "$ceiling" "$ceiling_err"
  for load in ${LOADS-status pointer}; do
    read -r rps errors < <(run_wrk "$base" "$work/$load.lua")
    share="$(awk -v a="$rps" -v b="$ceiling" 'BEGIN { if (b > 0) printf "%.0f", 100 * a / b; else print 0 }')"
    printf '| %s | qepserver %s | %.0f | %s %% | %s |\n' "$mode" "$load" "$rps" "$share" "$errors"
  done
done
echo
echo "wrk: $WRK_THREADS thread(s), $CONNECTIONS connections, ${DURATION}s per load;" \
  "server and nginx: $SERVER_THREADS thread(s)/worker(s); $(nproc) cores shared with wrk"

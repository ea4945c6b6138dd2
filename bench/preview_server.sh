#!/usr/bin/env bash
# The demo preview server beside nginx, serving the same folder of small files in the
# same run: requests per second and p50/p99 latency from wrk at 1, 16 and 64
# connections, each with "Connection: close" (as a browser's preview opens them
# against a server that closes every connection) and with keep-alive. Then the
# server's memory while clients that asked for a large file read none of it.
set -euo pipefail
build=${1:?usage: bench/preview_server.sh BUILD_FOLDER}
seconds=${PREVIEW_BENCH_SECONDS:-5}

# wrk and nginx, once.
missing=()
for p in wrk nginx-light; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

ninja -C "$build" preview_server_bench >/dev/null

work=$(mktemp -d)
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A demo of small files, as a built site's pages, styles and icons are.
site="$work/site"
mkdir -p "$site/images"
head -c 2048 /dev/urandom | base64 -w 100 | sed '1i <!doctype html><title>Bench</title>' > "$site/index.html"
head -c 6144 /dev/urandom | base64 -w 100 > "$site/styles.css"
head -c 1024 /dev/urandom > "$site/images/icon.png"
# nginx's workers may run as another user (root's drop to nobody).
chmod -R a+rX "$work"

# The preview server: it prints its address once it listens; its input stays
# open (a pipe held by this script) until the script ends.
mkfifo "$work/hold"
"$build/preview_server_bench" "$site" < "$work/hold" > "$work/server.url" &
server_pid=$!
exec 3> "$work/hold"
for _ in $(seq 1 100); do [ -s "$work/server.url" ] && break; sleep 0.05; done
ours=$(head -n 1 "$work/server.url")

# nginx on the same folder under the same path, with its usual worker per core.
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/nginx/logs"
cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
daemon off;
error_log $work/nginx/logs/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 4096; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  types { text/html html; text/css css; image/png png; }
  client_body_temp_path $work/nginx/body;
  proxy_temp_path $work/nginx/proxy;
  fastcgi_temp_path $work/nginx/fastcgi;
  uwsgi_temp_path $work/nginx/uwsgi;
  scgi_temp_path $work/nginx/scgi;
  server {
    listen 127.0.0.1:$port;
    location /sites/bench/ { alias $site/; add_header Cache-Control no-cache; }
  }
}
CONF
nginx -p "$work/nginx" -c "$work/nginx/nginx.conf" &
nginx_pid=$!
for _ in $(seq 1 100); do curl -sf -o /dev/null "http://127.0.0.1:$port/sites/bench/" && break; sleep 0.05; done
theirs="http://127.0.0.1:$port/sites/bench/"

# The same file from both must match before anything is measured.
cmp <(curl -sf "${ours}styles.css") <(curl -sf "${theirs}styles.css")

# One wrk run: "requests/s p50 p99" (latencies in microseconds).
measure() {
  local url=$1 connections=$2 mode=$3
  local threads=$(( connections < 4 ? connections : 4 ))
  local header=()
  [ "$mode" = close ] && header=(-H "Connection: close")
  wrk -t "$threads" -c "$connections" -d "${seconds}s" --latency "${header[@]}" "${url}styles.css" |
    awk '
      function us(text) {
        if (text ~ /us$/) return text + 0;
        if (text ~ /ms$/) return text * 1000;
        if (text ~ /s$/) return text * 1000000;
        return text + 0;
      }
      /^ +50%/ { p50 = us($2) }
      /^ +99%/ { p99 = us($2) }
      /^Requests\/sec:/ { rps = $2 }
      END { printf "%.0f %.0f %.0f\n", rps, p50, p99 }'
}

printf "%-11s %5s  %12s %9s %9s  %12s %9s %9s  %6s\n" mode conns "preview r/s" "p50 us" "p99 us" "nginx r/s" "p50 us" "p99 us" ratio
for mode in close keep-alive; do
  for connections in 1 16 64; do
    read -r our_rps our_p50 our_p99 < <(measure "$ours" "$connections" "$mode")
    read -r their_rps their_p50 their_p99 < <(measure "$theirs" "$connections" "$mode")
    ratio=$(awk -v a="$our_rps" -v b="$their_rps" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }')
    printf "%-11s %5s  %12s %9s %9s  %12s %9s %9s  %6s\n" "$mode" "$connections" "$our_rps" "$our_p50" "$our_p99" \
      "$their_rps" "$their_p50" "$their_p99" "$ratio"
  done
done
echo "aim: at least 0.80 of nginx's requests per second at 16 connections"

# Clients that ask for a 6 MB file and never read (each with a small receive
# buffer, so the answer stays mostly unsent): the server's resident memory
# once their answers have begun, beside its memory before.
head -c $((6 << 20)) /dev/urandom > "$site/large.bin"
rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$server_pid/status"; }
printf "\n%-22s %8s %12s\n" "non-reading clients" begun "server RSS"
printf "%-22s %8s %9s MB\n" 0 - "$(( $(rss_kb) / 1024 ))"
for clients in 64 200; do
  python3 - "${ours}large.bin" "$clients" "$server_pid" <<'PY'
import select, socket, sys, time
from urllib.parse import urlsplit

url, count, pid = urlsplit(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
clients = []
for _ in range(count):
    client = socket.socket()
    client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    client.connect((url.hostname, url.port))
    client.sendall(f"GET {url.path} HTTP/1.1\r\nHost: {url.netloc}\r\n\r\n".encode())
    clients.append(client)
# Each answer has begun once its first bytes arrive; a server that answers
# only some at a time shows fewer begun.
waiting = select.poll()
for client in clients:
    waiting.register(client, select.POLLIN)
begun, give_up = set(), time.monotonic() + 20
while len(begun) < count and time.monotonic() < give_up:
    for fd, _ in waiting.poll(500):
        begun.add(fd)
        waiting.unregister(fd)
with open(f"/proc/{pid}/status") as status:
    rss = next(int(line.split()[1]) for line in status if line.startswith("VmRSS:"))
print(f"{count:<22} {len(begun):>8} {rss // 1024:>9} MB")
PY
done

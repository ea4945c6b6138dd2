#!/usr/bin/env bash
# Tool archive downloads: a stand-in archive of 64 MiB, 256 MiB and 1 GiB served by the
# release stand-in (tests/fakes/fake-releases.mjs) on 127.0.0.1 and downloaded through
# the installers' download path, each in a process of its own, with that process's peak
# memory (RSS) beside the archive's size. The peak should stay flat as the archive grows.
# The two smaller sizes are also taken whole into memory, as downloads once were, to show
# what the streamed path spares.
set -euo pipefail
build=${1:?usage: bench/tool_download.sh BUILD_FOLDER}
root=$(cd "$(dirname "$0")/.." && pwd)
sizes_mib=${TOOL_DOWNLOAD_BENCH_SIZES_MIB:-64 256 1024}

ninja -C "$build" tool_download_bench >/dev/null

work=$(mktemp -d)
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www/downloads" "$work/stage"
"$root/.tools/node/bin/node" "$root/tests/fakes/fake-releases.mjs" --root "$work/www" > "$work/server.url" &
server_pid=$!
for _ in $(seq 1 200); do [ -s "$work/server.url" ] && break; sleep 0.05; done
base=$(head -n 1 "$work/server.url")

archive="$work/www/downloads/ollama-linux-amd64.tar.zst"
for size in $sizes_mib; do
  # Random bytes stand in for the archive: the download path neither knows nor cares.
  head -c "$((size * 1024 * 1024))" /dev/urandom > "$archive"
  sum=$(sha256sum "$archive" | cut -d' ' -f1)
  line=$("$build/tool_download_bench" "$base/downloads/ollama-linux-amd64.tar.zst" "$work/stage/archive" "$sum")
  printf 'archive %5d MiB  %s\n' "$size" "$line"
  rm -f "$work/stage/archive"
  if [ "$size" -le 256 ]; then
    line=$("$build/tool_download_bench" "$base/downloads/ollama-linux-amd64.tar.zst" "$work/stage/archive" "$sum" --in-memory)
    printf 'archive %5d MiB  %s\n' "$size" "$line"
  fi
done

#!/usr/bin/env bash
# Benchmark (not a test): both uploads of one large file to the local fake services at once,
# next to curl sending the same requests at once in the same run.
#   bash bench/uploads.sh [size-in-MiB]     (default 1024; needs a built tree in build/)
# Prints memory growth (target: under 64 MiB) and throughput relative to curl (target: >= 0.8).
set -euo pipefail
cd "$(dirname "$0")/.."
size_mib=${1:-1024}
work=$(mktemp -d /tmp/velmora-bench.XXXXXX)
fake_pid=
cleanup() {
  [ -n "$fake_pid" ] && kill "$fake_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

cmake --build build --target velmora_core >/dev/null
g++ -std=c++20 -O2 -Inative/src bench/upload_bench.cpp build/libvelmora_core.a \
  $(pkg-config --cflags --libs glib-2.0 gio-2.0 libcurl libbrotlidec libbrotlienc libpulse) -lpthread \
  -o "$work/upload_bench"

file="$work/meeting.mp4"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$file"
bytes=$(stat -c %s "$file")
# What goes on the wire: the file once by PUT, twice in the multipart body (.mp4: file + video).
wire=$((bytes * 3))

node tests/fake-services/server.mjs >"$work/port" &
fake_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
base="http://127.0.0.1:$(head -1 "$work/port")"
storage="$base/storage-api/api/v1"
summary="$base/summary-api/api/v1"

run_curl() {
  local link
  link=$(curl -sS -X POST -H 'Authorization: Bearer t' -H 'Content-Type: application/json' \
    -d '{"fileName":"meeting.mp4"}' "$storage/storage/upload-link" | node -e \
    'let s="";process.stdin.on("data",d=>s+=d).on("end",()=>console.log(JSON.parse(s).data.link))')
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f %M -o "$work/curl-put.kib" curl -sS -o /dev/null -T "$file" \
    -H 'Content-Type: application/octet-stream' "$link" &
  local put=$!
  /usr/bin/time -f %M -o "$work/curl-post.kib" curl -sS -o /dev/null -H 'Authorization: Bearer t' \
    -F "file=@$file;type=video/mp4" -F "video=@$file;type=video/mp4" "$summary/summary" &
  wait "$put" $!
  end=$(date +%s.%N)
  echo "$start $end" | awk '{printf "%.3f", $2 - $1}'
}

# Warm the page cache once so neither side pays for the first read.
cat "$file" >/dev/null
curl_seconds=$(run_curl)
ours=$("$work/upload_bench" "$storage" "$summary" "$file" 2>&1)
curl_again=$(run_curl)
ours_seconds=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$ours")
growth_kib=$(sed -n 's/.*growth_kib=\([0-9-]*\).*/\1/p' <<<"$ours")
[ -n "$ours_seconds" ] || { echo "upload_bench failed: $ours" >&2; exit 1; }
curl_best=$(awk -v a="$curl_seconds" -v b="$curl_again" 'BEGIN{print (a<b)?a:b}')

awk -v wire="$wire" -v ours="$ours_seconds" -v curl="$curl_best" -v growth="$growth_kib" \
    -v cput="$(cat "$work/curl-put.kib")" -v cpost="$(cat "$work/curl-post.kib")" -v mib="$size_mib" 'BEGIN {
  printf "file: %d MiB; bytes on the wire per run: %.0f MiB\n", mib, wire / 1048576
  printf "ours: %.2f s, %.0f MiB/s, memory growth %.1f MiB (target < 64)\n", ours, wire / 1048576 / ours, growth / 1024
  printf "curl: %.2f s, %.0f MiB/s, peak RSS of its two processes %.1f + %.1f MiB\n", curl, wire / 1048576 / curl, cput / 1024, cpost / 1024
  printf "throughput ours/curl: %.2f (target >= 0.8)\n", curl / ours
}'

#!/usr/bin/env bash
# Benchmark (not a test): both uploads of one large file at once (the storage upload with its link
# request, and the summary upload), next to curl doing the same requests, link request included,
# in the same run. The receiving end only counts bytes (bench/upload_sink.mjs), one process per
# service, and its CPU use is printed so that it is seen not to set the figure.
#   bash bench/uploads.sh [size-in-MiB]     (default 1024; Release build, see bench/build.sh)
# Prints memory growth (target: under 64 MiB) and throughput relative to curl (target: >= 0.8).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/build.sh
size_mib=${1:-1024}
work=$(mktemp -d /tmp/velmora-bench.XXXXXX)
sinks=()
cleanup() {
  for pid in "${sinks[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

bench_build velmora-upload-bench
upload_bench=$bench_dir/velmora-upload-bench

file="$work/meeting.mp4"
head -c "$((size_mib * 1024 * 1024))" /dev/urandom >"$file"
bytes=$(stat -c %s "$file")
# What goes on the wire: the file once by PUT, twice in the multipart body (.mp4: file + video).
wire=$((bytes * 3))

for service in storage summary; do
  node bench/upload_sink.mjs "$service" >"$work/$service.port" &
  sinks+=($!)
done
for _ in $(seq 100); do [ -s "$work/storage.port" ] && [ -s "$work/summary.port" ] && break; sleep 0.1; done
storage="http://127.0.0.1:$(head -1 "$work/storage.port")/storage-api/api/v1"
summary="http://127.0.0.1:$(head -1 "$work/summary.port")/summary-api/api/v1"

# CPU seconds the receiving processes used so far.
sink_cpu() {
  local ticks=0
  for pid in "${sinks[@]}"; do ticks=$((ticks + $(awk '{print $14 + $15}' "/proc/$pid/stat"))); done
  awk -v t="$ticks" -v hz="$(getconf CLK_TCK)" 'BEGIN{printf "%.3f", t / hz}'
}

run_curl() {
  local start end link
  start=$(date +%s.%N)
  (
    link=$(curl -sS -X POST -H 'Authorization: Bearer t' -H 'Content-Type: application/json' \
      -d '{"fileName":"meeting.mp4"}' "$storage/storage/upload-link" | sed -n 's/.*"link":"\([^"]*\)".*/\1/p')
    /usr/bin/time -f %M -o "$work/curl-put.kib" curl -sS -o /dev/null -T "$file" \
      -H 'Content-Type: application/octet-stream' "$link"
  ) &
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
cpu_before=$(sink_cpu)
ours=$("$upload_bench" "$storage" "$summary" "$file" 2>&1)
cpu_after=$(sink_cpu)
curl_again=$(run_curl)
ours_seconds=$(sed -n 's/.*seconds=\([0-9.]*\).*/\1/p' <<<"$ours")
growth_kib=$(sed -n 's/.*growth_kib=\([0-9-]*\).*/\1/p' <<<"$ours")
[ -n "$ours_seconds" ] || { echo "upload bench failed: $ours" >&2; exit 1; }
curl_best=$(awk -v a="$curl_seconds" -v b="$curl_again" 'BEGIN{print (a<b)?a:b}')

awk -v wire="$wire" -v ours="$ours_seconds" -v curl="$curl_best" -v growth="$growth_kib" \
    -v cput="$(cat "$work/curl-put.kib")" -v cpost="$(cat "$work/curl-post.kib")" -v mib="$size_mib" \
    -v sink="$(awk -v a="$cpu_before" -v b="$cpu_after" 'BEGIN{print b - a}')" 'BEGIN {
  printf "file: %d MiB; bytes on the wire per run: %.0f MiB\n", mib, wire / 1048576
  printf "ours: %.2f s, %.0f MiB/s, memory growth %.1f MiB (target < 64)\n", ours, wire / 1048576 / ours, growth / 1024
  printf "curl: %.2f s (best of two), %.0f MiB/s, peak RSS of its two processes %.1f + %.1f MiB\n", curl, wire / 1048576 / curl, cput / 1024, cpost / 1024
  printf "receiving end during ours: %.0f%% of one core over its two processes (each its own core)\n", 100 * sink / ours
  printf "throughput ours/curl: %.2f (target >= 0.8)\n", curl / ours
  printf "RESULT|uploads, both at once (%d MiB file)|%.2f s|curl %.2f s|%.2f|>= 0.8\n", mib, ours, curl, curl / ours
  printf "RESULT|upload memory growth|%.1f MiB|-|-|< 64 MiB\n", growth / 1024
}'

#!/usr/bin/env bash
# The one benchmark command: runs every benchmark of the project in one go, on a Release build (see
# bench/build.sh), and ends with one table: each figure, its reference measured in the same run,
# and the ratio against its target.
#   bash bench/run.sh            every benchmark at its full size (about an hour)
#   bash bench/run.sh tiny       each once at a tiny size (what CI does, so that none stops
#                                building or running; its figures mean nothing)
# Besides its own report, each bench prints one line per figure for the table:
#   RESULT|<figure>|<measured>|<reference, measured in the same run>|<ratio>|<target of the ratio>
# for example "RESULT|start-up|412 ms|bare WebKitGTK window 380 ms|1.08|<= 1.2".
set -uo pipefail
cd "$(dirname "$0")/.."
log=$(mktemp)
trap 'rm -f "$log"' EXIT
status=0
run() {
  echo "=== bench/$*"
  bash "bench/$@" 2>&1 | tee -a "$log"
  if [ "${PIPESTATUS[0]}" != 0 ]; then
    echo "bench/$1 failed" >&2
    echo "RESULT|bench/$1 failed|-|-|-|-" >>"$log"
    status=1
  fi
}
if [ "${1:-}" = tiny ]; then
  export BENCH_RUNS=1 BENCH_FETCHES=1 BENCH_IDLE_SECONDS=1
  run page_channel.sh 0.2
  run screen_handover.sh 0.2
  run screen_memory.sh 15 1080p
  run media_save_and_join.sh 10 1000
  run uploads.sh 1
  run serve_page_file.sh 1
  run audio_capture.sh 2
  run startup.sh
else
  run page_channel.sh
  run screen_handover.sh
  run screen_memory.sh
  run media_save_and_join.sh
  run uploads.sh
  run serve_page_file.sh
  run audio_capture.sh
  run startup.sh
fi

echo
echo "=== every figure (reference measured in the same run; ratio against its target)"
grep '^RESULT|' "$log" | awk -F'|' '
  BEGIN { printf "%-40s %-24s %-44s %-7s %-9s %s\n", "figure", "measured", "reference", "ratio", "target", "met" }
  {
    met = "-"
    if ($6 ~ /^(<=|>=) *[0-9.]+$/ && $5 ~ /^[0-9.]+$/) {
      limit = $6; sub(/^(<=|>=) */, "", limit)
      met = ($6 ~ /^<=/ ? $5 + 0 <= limit + 0 : $5 + 0 >= limit + 0) ? "yes" : "NO"
    }
    printf "%-40s %-24s %-44s %-7s %-9s %s\n", $2, $3, $4, $5, $6, met
  }'
exit $status

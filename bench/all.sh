#!/usr/bin/env bash
# Runs every benchmark once, at its full size, or with "tiny" at a tiny size (what CI does, so
# that a benchmark that no longer builds or runs fails there).
#   bash bench/all.sh [tiny]
set -euo pipefail
cd "$(dirname "$0")/.."
status=0
run() {
  echo "=== bench/$*"
  bash "bench/$@" || { echo "bench/$1 failed" >&2; status=1; }
}
if [ "${1:-}" = tiny ]; then
  export BENCH_RUNS=1 BENCH_FETCHES=1 BENCH_IDLE_SECONDS=1
  run page_channel.sh 0.2
  run media_save_and_join.sh 10 1000
  run uploads.sh 1
  run serve_page_file.sh 1
  run audio_capture.sh 2
  run startup.sh
else
  run page_channel.sh
  run media_save_and_join.sh
  run uploads.sh
  run serve_page_file.sh
  run audio_capture.sh
  run startup.sh
fi
exit $status

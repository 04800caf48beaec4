#!/usr/bin/env bash
# Benchmark (not a test): a screen recording's video handed over at the stop as the page does it.
# The recording lies in the real window as blobs of one-second chunks at 2.5 Mbit/s; each batch of
# ten is read from its blobs and sent as one awaited append_video_chunks call through
# src/lib/native.ts. Reports the multiple of real time (target: >= 60x, an hour in a minute) and
# the web process's peak memory during the hand-over, next to the native save of the same bytes
# through the command driver (velmora-invoke) in the same run.
#   bash bench/screen_handover.sh [minutes=60]     (Release build, see bench/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/build.sh
bench_build velmora velmora-invoke
bench_exec node bench/screen_handover.mjs "$bench_dir" "${1:-60}"

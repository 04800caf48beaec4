#!/usr/bin/env bash
# Benchmark (not a test): page video handed over through the real window, the way the page's screen
# recording does it: batches of ten one-second chunks at 2.5 Mbit/s as Uint8Array, each batch one
# awaited append_video_chunks call through src/lib/native.ts (its own conversion, the channel, the
# native parse and the file writes), next to plain writes of the same bytes in the same run.
#   bash bench/page_channel.sh [minutes=60]     (Release build, see bench/build.sh)
# Prints the multiple of real time (target: >= 60, one hour in at most a minute).
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/build.sh
bench_build velmora
bench_exec node bench/page_channel.mjs "$bench_dir/velmora" "${1:-60}"

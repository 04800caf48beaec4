#!/usr/bin/env bash
# Benchmark (not a test): what a screen recording holds in memory. For each quality row of the
# recording settings, the real program records the web view's mock screen for a while (START and
# STOP by real clicks, the fake services on the page's fallback ports); the web and network
# processes' memory is read idle (the reference), every second while recording, at its peak
# during the hand-over after STOP, and 20 s after the recording's summary completed. The growth is
# checked for being linear and extrapolated to an hour of recording; what is still held after the
# summary is given against idle and against what the recording held at STOP. Both processes' CPU
# time is read from START to STOP; the 1080p row is recorded once more with the page's frame
# counter turned off from outside, and the difference is what the counter costs (target: under 5 %
# of a core).
#   bash bench/screen_memory.sh [seconds-per-row=150] [row...]   (Release build, see bench/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/build.sh
bench_build velmora
bench_exec node bench/screen_memory.mjs "$bench_dir" "$@"

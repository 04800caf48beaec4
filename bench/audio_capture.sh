#!/usr/bin/env bash
# Benchmark (not a test): CPU time and memory of a 60 s recording of a PulseAudio monitor next to
# parecord recording the same source at the same time, under the test services' own server.
#   bash bench/audio_capture.sh [seconds]   (Release build, see bench/build.sh; or VELMORA_INVOKE=<driver>)
# Prints the CPU ratio (target: at most 1.5) and the driver's memory every 5 s (target: flat).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${VELMORA_INVOKE:-}" ]; then
  source bench/build.sh
  bench_build velmora-invoke
  export VELMORA_INVOKE=$PWD/$bench_dir/velmora-invoke
fi
exec bash scripts/with-test-services.sh python3 bench/audio_capture.py "$@"

#!/usr/bin/env bash
# Benchmark (not a test): CPU time and memory of a 60 s recording of a PulseAudio monitor next to
# parecord recording the same source at the same time, under the test services' own server.
#   bash bench/audio_capture.sh [seconds]   (needs build/velmora-invoke, or VELMORA_INVOKE=<driver>)
# Prints the CPU ratio (target: at most 1.5) and the driver's memory every 5 s (target: flat).
set -euo pipefail
cd "$(dirname "$0")/.."
exec bash scripts/with-test-services.sh python3 bench/audio_capture.py "$@"

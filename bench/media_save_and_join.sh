#!/usr/bin/env bash
# Media benchmarks, each next to a reference measured in the same run. Needs a build
# (scripts/build.sh). Not part of the tests.
#   1. Saving an hour of page video: 3600 one-second chunks sent in batches of 10 as JSON byte
#      arrays, each batch parsed and run as the window does, next to `cat` writing as many bytes.
#   2. Joining a one-hour recording (H.264 screen video with a microphone track, stereo WAV) with
#      combine_audio_video, as a multiple of real time, next to ffmpeg copying the video alone.
# Usage: bench/media_save_and_join.sh [minutes=60] [chunk-bytes=250000]
set -euo pipefail
cd "$(dirname "$0")/.."
minutes=${1:-60}
chunk_bytes=${2:-250000}
seconds=$((minutes * 60))
invoke=$PWD/build/velmora-invoke
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
now() { date +%s.%N; }
rate() { python3 -c "import sys; print(f'{float(sys.argv[1]) / (float(sys.argv[2]) - float(sys.argv[3])) / 1e6:.1f}')" "$@"; }
times() { python3 -c "import sys; print(f'{float(sys.argv[1]) / (float(sys.argv[2]) - float(sys.argv[3])):.1f}')" "$@"; }

echo "== Saving ${minutes} min of page video in batches of 10 chunks of ${chunk_bytes} bytes"
# The window's own path: each batch as one posted message, parsed and run by the command table.
cmake --build build --target velmora-media-bench >/dev/null
build/velmora-media-bench "$work" "$seconds" "$chunk_bytes"
head -c "$((chunk_bytes * 10))" /dev/urandom > "$work/batch.bin"
start=$(now)
for _ in $(seq $((seconds / 10))); do cat "$work/batch.bin"; done > "$work/cat.bin"
end=$(now)
echo "reference, cat of the same amount of bytes: $(rate "$(stat -c %s "$work/cat.bin")" "$end" "$start") MB/s"
rm -f "$work/cat.bin" "$work/reference.bin" "$work/Documents/VelmoraAI/Recordings/bench.webm"

echo "== Joining ${minutes} min of screen video and system sound"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=640x360:rate=30:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
  -c:v libx264 -preset ultrafast -g 60 -c:a libopus -f matroska - | cat > "$work/screen.mkv"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=$seconds" \
  -ac 2 -c:a pcm_s16le "$work/system.wav"
start=$(now)
echo "combine_audio_video {\"videoPath\":\"$work/screen.mkv\",\"audioPath\":\"$work/system.wav\",\"outputFilename\":\"bench\"}" |
  HOME="$work" "$invoke" 2>/dev/null
end=$(now)
echo "join: $(times "$seconds" "$end" "$start")x real time"
start=$(now)
ffmpeg -hide_banner -loglevel error -y -i "$work/screen.mkv" -map 0:v -c copy -movflags +faststart "$work/copy.mp4"
end=$(now)
echo "reference, ffmpeg copying the video alone: $(times "$seconds" "$end" "$start")x real time"

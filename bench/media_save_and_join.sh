#!/usr/bin/env bash
# Media benchmarks, each next to a reference measured in the same run. Not part of the tests.
#   1. Saving page video: one-second chunks of 2.5 Mbit/s handed over in batches of 10 as the
#      page's channel posts them, each batch parsed and run by the command table, next to plain
#      writes of the same bytes; both in bytes of video per second. (bench/page_channel.sh drives
#      the real window.)
#   2. Joining a recording with combine_audio_video, as a multiple of real time, next to the same
#      ffmpeg command run directly: the copy path (H.264 screen video) and the re-encode path
#      (VP8 WebM as the page records it); both videos carry a microphone track, joined with a
#      stereo WAV.
# Usage: bench/media_save_and_join.sh [seconds=3600] [chunk-bytes=312500]   (Release build, see bench/build.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/build.sh
seconds=${1:-3600}
chunk_bytes=${2:-312500}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
bench_build velmora-media-bench velmora-invoke
invoke=$PWD/$bench_dir/velmora-invoke
now() { date +%s.%N; }
times() { python3 -c "import sys; print(f'{float(sys.argv[1]) / (float(sys.argv[2]) - float(sys.argv[3])):.1f}')" "$@"; }

echo "== Saving $seconds s of page video in batches of 10 chunks of $chunk_bytes bytes"
"$bench_dir/velmora-media-bench" "$work" "$seconds" "$chunk_bytes"
rm -rf "$work/reference.bin" "$work/Documents"

# Joins $1 (video) with the WAV through the command, then runs the ffmpeg command it ran directly.
join_and_direct() {
  local video=$1 name=$2 start end log ours_seconds
  # The command deletes its sources once joined: it gets links of its own.
  ln "$video" "$work/ours-$name.${video##*.}"
  ln "$work/system.wav" "$work/ours-$name.wav"
  start=$(now)
  log=$(echo "combine_audio_video {\"videoPath\":\"$work/ours-$name.${video##*.}\",\"audioPath\":\"$work/ours-$name.wav\",\"outputFilename\":\"$name\"}" |
    HOME="$work" "$invoke" 2>&1)
  end=$(now)
  grep -q '^OK' <<<"$log" || { echo "combine_audio_video failed: $log" >&2; exit 1; }
  echo "join, $name path: $(times "$seconds" "$end" "$start")x real time"
  ours_seconds=$(python3 -c "import sys; print(float(sys.argv[1]) - float(sys.argv[2]))" "$end" "$start")
  mapfile -t direct < <(python3 - "$log" "$video" "$work/system.wav" "$work/direct-$name.mp4" <<'PY'
import json, sys
log, video, audio, output = sys.argv[1:]
# The last command it ran is the one that made the file (a failed copy comes first).
line = [l for l in log.splitlines() if l.startswith("Executing FFmpeg command with args: ")][-1]
args = json.loads(line.split(": ", 1)[1])
args[args.index("-i") + 1] = video
args[len(args) - 1 - args[::-1].index("-i") + 1] = audio
args[-1] = output
print("\n".join(args))
PY
)
  start=$(now)
  ffmpeg -hide_banner -loglevel error "${direct[@]}"
  end=$(now)
  echo "  the same ffmpeg command run directly: $(times "$seconds" "$end" "$start")x real time"
  python3 -c "import sys; o, d = float(sys.argv[2]), float(sys.argv[3]); print(f'RESULT|join, {sys.argv[1]} path|{o:.2f} s ({float(sys.argv[4]) / o:.0f}x real time)|ffmpeg alone {d:.2f} s|{o / d:.2f}|-')" \
    "$name" "$ours_seconds" "$(python3 -c "import sys; print(float(sys.argv[1]) - float(sys.argv[2]))" "$end" "$start")" "$seconds"
  rm -f "$work/direct-$name.mp4" "$work/Documents/VelmoraAI/Recordings/$name".*
}

echo "== Joining $seconds s of screen video (with a microphone track) and system sound"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=$seconds" \
  -ac 2 -c:a pcm_s16le "$work/system.wav"
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=640x360:rate=30:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
  -c:v libx264 -preset ultrafast -g 60 -c:a libopus -f matroska "$work/screen.mkv"
join_and_direct "$work/screen.mkv" copy
ffmpeg -hide_banner -loglevel error -y -f lavfi -i "testsrc=size=640x360:rate=30:duration=$seconds" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" \
  -c:v libvpx -deadline realtime -cpu-used 8 -b:v 2M -c:a libopus -f webm "$work/page.webm"
join_and_direct "$work/page.webm" re-encode

#!/usr/bin/env bash
# Start-up benchmark (not a test). Prints, from one run:
# - the time from exec to the page's first script run, for the program and for a bare WebKitGTK
#   window loading the same entry document as a static file (the floor), in alternated pairs, and
#   the paired ratio's median, min and max;
# - the idle memory (RSS and PSS) of all the program's processes next to the same bare window
#   serving the same page from disk;
# - the time to serve the largest page file to the page through the program's scheme, next to
#   fetching the same bytes from memory (a blob) in the same page.
# The program is built once more, in build/bench, from a copy of dist/ whose entry document starts
# with a marker script that calls the program (or posts to the floor) as soon as it runs: a
# Release build, or of the type of the build that BENCH_BUILD names (see bench/build.sh).
#   bash bench/startup.sh     (BENCH_RUNS pairs, default 9)
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/build.sh
[ -f dist/index.html ] || npm run --silent build
work=build/bench
rm -rf "$work/dist"
mkdir -p "$work"
cp -r dist "$work/dist"
marker='<script>(function(){var m={id:1,cmd:"handle_auth_callback",args:JSON.stringify({code:"bench"})};if(window.__VELMORA_IPC__)window.__VELMORA_IPC__.post(m);else window.webkit.messageHandlers.bench.postMessage("first");})();</script>'
python3 - "$work/dist/index.html" "$marker" <<'PY'
import sys
path, marker = sys.argv[1], sys.argv[2]
text = open(path).read()
open(path, "w").write(text.replace("<head>", "<head>" + marker, 1))
PY
type=Release
[ -n "${BENCH_BUILD:-}" ] && type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$BENCH_BUILD/CMakeCache.txt")
cmake -S native -B "$work/native" -G Ninja -DCMAKE_BUILD_TYPE="$type" -DVELMORA_DIST_DIR="$PWD/$work/dist" >/dev/null
cmake --build "$work/native" --target velmora >/dev/null
echo "build measured: $type ($work/native)"
cc -O2 -o "$work/floor" bench/floor.c $(pkg-config --cflags --libs webkit2gtk-4.1)
bench_exec node bench/startup.mjs "$work"

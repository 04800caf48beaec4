#!/usr/bin/env bash
# Start-up benchmark (not a test). Prints, from one run:
# - the time from exec to the page's first script run, for the program and for a bare WebKitGTK
#   window loading the same entry document as a static file (the floor), and their ratio;
# - the time to serve the largest page file to the page through the program's scheme, next to
#   fetching the same bytes from memory (a blob) in the same page.
# The program is built once more, in build/bench, from a copy of dist/ whose entry document starts
# with a marker script that calls the program (or posts to the floor) as soon as it runs.
set -euo pipefail
cd "$(dirname "$0")/.."
[ -f dist/index.html ] || npm run --silent build
work=build/bench
rm -rf "$work/dist"
mkdir -p "$work"
cp -r dist "$work/dist"
marker='<script>(function(){var m={id:1,cmd:"handle_auth_callback",args:{code:"bench"}};if(window.__VELMORA_IPC__)window.__VELMORA_IPC__.post(m);else window.webkit.messageHandlers.bench.postMessage("first");})();</script>'
python3 - "$work/dist/index.html" "$marker" <<'PY'
import sys
path, marker = sys.argv[1], sys.argv[2]
text = open(path).read()
open(path, "w").write(text.replace("<head>", "<head>" + marker, 1))
PY
cmake -S native -B "$work/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_DIST_DIR="$PWD/$work/dist" >/dev/null
cmake --build "$work/native" --target velmora >/dev/null
cc -O2 -o "$work/floor" bench/floor.c $(pkg-config --cflags --libs webkit2gtk-4.1)
if [ -n "${DISPLAY:-}" ]; then
  exec node bench/startup.mjs "$work"
fi
exec bash scripts/with-test-services.sh node bench/startup.mjs "$work"

#!/usr/bin/env bash
# Sets everything up, builds, and starts the program. A page built with the fallback service
# addresses gets the project's stand-in services on those ports when nothing else answers there.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The program and what it loads (its GStreamer element comes with it); the tests build the rest.
bash scripts/build.sh velmora
bash scripts/install-desktop-entry.sh

# The stand-in services stop when this script ends (their standard input closes).
coproc STAND_IN { exec node scripts/stand-in-services.mjs; }
read -r _ <&"${STAND_IN[0]}" || true
build/velmora "$@"

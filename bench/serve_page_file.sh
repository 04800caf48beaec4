#!/usr/bin/env bash
# Time to serve the largest page file from the program's embedded table, next to reading the same
# file from dist/ (measured in the same run). Needs a build (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --build build --target velmora-asset-bench >/dev/null
build/velmora-asset-bench dist "${1:-21}"

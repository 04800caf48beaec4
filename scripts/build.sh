#!/usr/bin/env bash
# Builds the page (Vite -> dist/) and then the native program, which embeds dist/.
set -euo pipefail
cd "$(dirname "$0")/.."
npm run --silent build
cmake -S native -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build build

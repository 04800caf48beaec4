#!/usr/bin/env bash
# Builds the page (Vite -> dist/) and then the native program, which embeds dist/.
#   bash scripts/build.sh [target...]   the named CMake targets (with what they depend on), or all
#                                       of them: the program, its tools and the test suites
set -euo pipefail
cd "$(dirname "$0")/.."
npm run --silent build
cmake -S native -B build -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build build ${1:+--target "$@"}

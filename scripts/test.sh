#!/usr/bin/env bash
# Sets everything up, builds, and runs every test layer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
BUILD_TYPE=Debug bash scripts/build.sh
bash scripts/with-test-services.sh bash scripts/run-tests.sh

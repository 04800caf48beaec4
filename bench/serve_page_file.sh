#!/usr/bin/env bash
# Time to serve the largest page file from the program's embedded table, next to reading the same
# file from dist/ (measured in the same run). Release build, see bench/build.sh.
#   bash bench/serve_page_file.sh [reads=21]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/build.sh
bench_build velmora-asset-bench
"$bench_dir/velmora-asset-bench" dist "${1:-21}"

#!/usr/bin/env bash
# Runs the test layers against the current build (scripts/test.sh prepares everything first).
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
step() {
  echo "=== $1"
  shift
  "$@" || status=1
}
step "style" bash scripts/check-style.sh
step "native tests" ctest --test-dir build --output-on-failure -j "$(nproc)"
step "page unit tests" npx vitest run
if compgen -G "tests/browser/*.test.mjs" >/dev/null; then
  step "browser and program tests" node --test --test-concurrency=1 tests/browser/
fi
# Every benchmark once at a tiny size on this build, so that one that no longer builds or runs fails.
step "benchmarks at a tiny size" env BENCH_BUILD=build bash bench/run.sh tiny
exit $status

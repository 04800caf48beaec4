#!/usr/bin/env bash
# Checks the committed style: clang-format on the native code, ESLint on the page.
# With --fix, rewrites the native files in place and lets ESLint fix what it can.
set -uo pipefail
cd "$(dirname "$0")/.."
fix=0
[[ "${1:-}" == "--fix" ]] && fix=1
status=0
mapfile -t native_files < <(git ls-files -co --exclude-standard -- 'native/*.cpp' 'native/*.hpp')
if ((fix)); then
  clang-format -i --style=file "${native_files[@]}" || status=1
  npx eslint --fix src || status=1
else
  clang-format --dry-run --Werror --style=file "${native_files[@]}" || status=1
  npx eslint src || status=1
fi
if ((status)); then
  echo "style check failed; scripts/check-style.sh --fix repairs the formatting" >&2
else
  echo "style check passed"
fi
exit $status

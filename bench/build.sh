# Sourced by the benches: builds the native targets a bench needs and says which build it measures.
# By default the benches measure a Release build in build/release (the page in dist/ is built first
# when missing). BENCH_BUILD names a configured build folder to use instead, as it is (CI runs the
# benches at a tiny size on the tests' build).
bench_build() {
  if [ -n "${BENCH_BUILD:-}" ]; then
    bench_dir=$BENCH_BUILD
  else
    bench_dir=build/release
    [ -f dist/index.html ] || npm run --silent build
    cmake -S native -B "$bench_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  fi
  cmake --build "$bench_dir" --target "$@" >/dev/null
  bench_type=$(sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$bench_dir/CMakeCache.txt")
  echo "build measured: ${bench_type:-unknown} ($bench_dir)"
}

# Runs a bench's program in place of the script: on the display at hand, or where there is none,
# with the tests' services around it (Xvfb, PulseAudio, a session bus).
bench_exec() {
  if [ -n "${DISPLAY:-}" ]; then
    exec "$@"
  fi
  exec bash scripts/with-test-services.sh "$@"
}

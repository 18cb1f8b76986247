#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, the ASan+UBSan
# build of the libraries and tests, the fuzz smoke runs and the benchmarks.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KIRAVO_ROOT"
kiravo_install_packages

start=$(date +%s)
# Each test program makes its own data folder.
unset KIRAVO_DATA_ROOT
status=0

echo "== build (RelWithDebInfo)"
kiravo_build build
echo "== tests"
(cd build && ctest --output-on-failure -j "$KIRAVO_JOBS") || status=1

echo "== build (ASan+UBSan: libraries and tests)"
kiravo_build build-asan -DKIRAVO_SANITIZE=ON -DKIRAVO_BENCH=OFF
echo "== tests under ASan+UBSan"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j "$KIRAVO_JOBS" -LE no-sanitize) || status=1

echo "== build (ThreadSanitizer: the chat-records writer test only)"
cmake -S "$KIRAVO_ROOT" -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRAVO_TSAN=ON -DKIRAVO_BENCH=OFF >/dev/null \
  && cmake --build build-tsan -j "$KIRAVO_JOBS" --target store_writer_tests
echo "== writer test under ThreadSanitizer"
(cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -R '^WriterTest\.') || status=1

if ls fuzz/*/CMakeLists.txt >/dev/null 2>&1; then
  echo "== fuzz smoke runs"
  CC=clang CXX=clang++ kiravo_build build-fuzz -DKIRAVO_FUZZ=ON -DKIRAVO_TESTS=OFF -DKIRAVO_BENCH=OFF
  (cd build-fuzz && ctest --output-on-failure -L fuzz) || status=1
fi

if ls build/bin/bench_* >/dev/null 2>&1; then
  echo "== benchmarks"
  for b in build/bin/bench_*; do
    "$b" --benchmark_min_time=0.2 || status=1
  done
fi

echo "== total time $(( $(date +%s) - start )) s"
exit $status

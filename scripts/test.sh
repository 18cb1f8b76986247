#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, one clang
# ASan+UBSan build of the libraries, tests and fuzz targets, the fuzz smoke
# runs, a ThreadSanitizer run of the threaded test programs and the benchmarks.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cd "$KIRAVO_ROOT"
kiravo_install_packages

start=$(date +%s)
# Each test program makes its own data folder.
unset KIRAVO_DATA_ROOT
status=0
passed=0
failed=0

# run_ctest DIR [ctest options...]: runs CTest in DIR and adds its counts to the totals.
run_ctest() {
  local dir=$1; shift
  local out
  out=$(mktemp)
  (cd "$dir" && ctest --output-on-failure "$@") 2>&1 | tee "$out" || true
  local line total bad
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$out" | tail -n 1 || true)
  if [ -z "$line" ]; then
    status=1
  else
    bad=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - bad))
    failed=$((failed + bad))
    [ "$bad" -eq 0 ] || status=1
  fi
  rm -f "$out"
}

# has_realtime DIR: whether DIR's build has real-time tests (none without the video library).
has_realtime() {
  (cd "$1" && ctest -N -L realtime | grep -qE '^Total Tests: [1-9]')
}

echo "== build (RelWithDebInfo)"
step_start=$(date +%s)
kiravo_build build
echo "== build took $(( $(date +%s) - step_start )) s"

echo "== tests"
step_start=$(date +%s)
run_ctest build -j "$KIRAVO_JOBS" -LE realtime
# The real-time tests, alone: a second try when a run was starved.
has_realtime build && run_ctest build -L realtime --repeat until-pass:2
echo "== tests took $(( $(date +%s) - step_start )) s"

# One clang build serves the sanitizer run of the tests and the fuzz targets,
# so no source is compiled a third time. It leaves out the control, skin-layer
# and window test programs (layouts and pixels over Qt's own memory), keeping
# the classroom model's readers of peers' data. The builds run after the tests
# before them, not beside them: timed tests (echo cancelling, loss repair)
# need the machine to themselves.
echo "== build (clang ASan+UBSan: libraries, tests and fuzz targets)"
step_start=$(date +%s)
CC=clang CXX=clang++ kiravo_build build-asan -DKIRAVO_SANITIZE=ON -DKIRAVO_FUZZ=ON -DKIRAVO_BENCH=OFF
echo "== sanitizer build took $(( $(date +%s) - step_start )) s"
echo "== tests under ASan+UBSan"
step_start=$(date +%s)
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest build-asan -j "$KIRAVO_JOBS" -LE 'no-sanitize|fuzz|realtime'
has_realtime build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run_ctest build-asan -L realtime -LE 'no-sanitize|fuzz' --repeat until-pass:2
echo "== sanitizer tests took $(( $(date +%s) - step_start )) s"

# The threaded test programs that need no GStreamer at run time: the chat
# writer, client/core (CThread), client/filetrans, Sonvia's link and the
# stream relay (label "threads"). GLib and GStreamer are not built with
# ThreadSanitizer and hand work to their threads through locks it cannot see,
# so the media programs would only report those hand-offs.
echo "== build (ThreadSanitizer: the threaded test programs)"
tsan_start=$(date +%s)
cmake -S "$KIRAVO_ROOT" -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRAVO_TSAN=ON -DKIRAVO_BENCH=OFF >/dev/null \
  && cmake --build build-tsan -j "$KIRAVO_JOBS" --target store_writer_tests core_tests filetrans_tests sonvia_link_test \
    sonvia_link_flow_test stream_relay_test
echo "== threaded tests under ThreadSanitizer"
TSAN_OPTIONS=halt_on_error=1 run_ctest build-tsan -j "$KIRAVO_JOBS" -R '^WriterTest\.'
TSAN_OPTIONS=halt_on_error=1 run_ctest build-tsan -j "$KIRAVO_JOBS" -L threads -LE realtime
TSAN_OPTIONS=halt_on_error=1 run_ctest build-tsan -L threads -L realtime --repeat until-pass:2
echo "== ThreadSanitizer step took $(( $(date +%s) - tsan_start )) s"

if ls fuzz/*/CMakeLists.txt >/dev/null 2>&1; then
  echo "== fuzz smoke runs"
  step_start=$(date +%s)
  run_ctest build-asan -L fuzz -j "$KIRAVO_JOBS"
  # Runs per target, from libFuzzer's final statistics.
  awk '/^[0-9]+\/[0-9]+ Testing: /{name=$3} /stat::number_of_executed_units/{print "  " name ": " $2 " runs"}' \
    build-asan/Testing/Temporary/LastTest.log || true
  echo "== fuzz smoke runs took $(( $(date +%s) - step_start )) s"
fi

if ls build/bin/bench_* >/dev/null 2>&1; then
  echo "== benchmarks"
  step_start=$(date +%s)
  # bench_class takes no benchmark options: its default is the short form,
  # a teacher and 10 students for 20 s.
  for b in build/bin/bench_*; do
    if [ "$(basename "$b")" = bench_class ]; then
      "$b" --students 10 --seconds 20 || status=1
    else
      "$b" --benchmark_min_time=0.2 || status=1
    fi
  done
  echo "== benchmarks took $(( $(date +%s) - step_start )) s"
fi

echo "== total time $(( $(date +%s) - start )) s"
echo "tests: $passed passed, $failed failed"
exit $status

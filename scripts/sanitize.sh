#!/usr/bin/env bash
# Builds the unit and GPU tests with the address and undefined-behaviour sanitizers in
# build-asan/ and runs them through ctest on the current DISPLAY (start one first, as test.sh
# does). Leaks inside the Vulkan driver stack are suppressed by tests/sanitizer/lsan.supp; any
# other report fails the run.
# Each build and run takes the shared build lock; do not call this under that lock yourself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$root/build-asan
lock=/tmp/solvenne-build.lock

if [ -z "${DISPLAY:-}" ]; then
  echo "sanitize.sh: DISPLAY is not set; the GPU tests need a display (see scripts/xvfb.sh)" >&2
  exit 1
fi

start=$SECONDS
# -O1, as the sanitizers' makers advise: on two cores it builds about a fifth faster than -O2, and
# the tests take about as long. -g1 keeps the line tables a report's stack names files and lines
# by, without the variables' descriptions: the build takes about a fifth less again.
flock "$lock" cmake -S . -B "$build" -DSOLVENNE_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" >/dev/null
# The scene data too: some unit tests read the generated scene back.
flock "$lock" cmake --build "$build" -j"$(nproc)" --target unit_tests gpu_tests solvenne_scene_data \
  >"$build/build.log" 2>&1 ||
  { tail -n 40 "$build/build.log" >&2; echo "sanitize.sh: build failed" >&2; exit 1; }
echo "sanitize: built in $((SECONDS - start)) s"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The Vulkan loader unloads the software driver with the instance, after which the leak check
# can neither name nor follow what the driver's globals held. Loading it up front keeps it in
# memory to the end; the sanitizer runtime has to stay first in the list. ctest passes the
# preload on to every test (and carries the runtime itself, harmlessly).
compiler=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' "$build/CMakeCache.txt")
driver=$(sed -n 's/.*"library_path": *"\([^"]*\)".*/\1/p' /usr/share/vulkan/icd.d/lvp_icd.*.json |
  head -n 1)
preload=${LD_PRELOAD:-}
if [ -n "$driver" ]; then
  preload="$("$compiler" -print-file-name=libasan.so) $driver"
fi
run_start=$SECONDS
flock "$lock" env LD_PRELOAD="$preload" ctest --test-dir "$build" -L '^(unit|gpu)$' \
  --output-on-failure "$@"
echo "sanitize: tests ran in $((SECONDS - run_start)) s, $((SECONDS - start)) s in all"

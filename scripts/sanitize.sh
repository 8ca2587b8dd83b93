#!/usr/bin/env bash
# Builds the unit and GPU tests with the address and undefined-behaviour sanitizers in
# build-asan/ (scripts/sanitizer-build.sh: the build the fuzz targets share) and runs them through
# ctest on the current DISPLAY (start one first, as test.sh does). Leaks inside the Vulkan driver
# stack are suppressed by tests/sanitizer/lsan.supp; any other report fails the run.
# Each build and run takes the shared build lock; do not call this under that lock yourself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
lock=/tmp/solvenne-build.lock
source "$root/scripts/sanitizer-build.sh"
build=$sanitizer_build

if [ -z "${DISPLAY:-}" ]; then
  echo "sanitize.sh: DISPLAY is not set; the GPU tests need a display (see scripts/xvfb.sh)" >&2
  exit 1
fi

start=$SECONDS
configure_sanitizer_build
# The scene data too: some unit tests read the generated scene back.
build_sanitizer_targets "$build/build.log" unit_tests gpu_tests solvenne_scene_data
echo "sanitize: built in $((SECONDS - start)) s"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export LSAN_OPTIONS=suppressions=$root/tests/sanitizer/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The Vulkan loader unloads the software driver with the instance, after which the leak check
# can neither name nor follow what the driver's globals held. Loading it up front keeps it in
# memory to the end. clang links the sanitizer runtime into each test program, so it comes first
# without being named here; ctest passes the preload on to every test (and loads the driver
# itself, harmlessly).
driver=$(sed -n 's/.*"library_path": *"\([^"]*\)".*/\1/p' /usr/share/vulkan/icd.d/lvp_icd.*.json |
  head -n 1)
preload=${LD_PRELOAD:-}
if [ -n "$driver" ]; then
  preload=$driver
fi
run_start=$SECONDS
flock "$lock" env LD_PRELOAD="$preload" ctest --test-dir "$build" -L '^(unit|gpu)$' \
  --output-on-failure "$@"
echo "sanitize: tests ran in $((SECONDS - run_start)) s, $((SECONDS - start)) s in all"

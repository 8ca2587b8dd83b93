#!/usr/bin/env bash
# Sets up, builds and runs every test through ctest on a virtual display.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

./setup.sh test

echo "Checking formatting..."
git ls-files -z -- 'platform/*.cpp' 'platform/*.h' 'vulkan/*.cpp' 'vulkan/*.h' \
  'resources/*.cpp' 'resources/*.h' 'scene/*.cpp' 'scene/*.h' 'renderer/*.cpp' 'renderer/*.h' \
  'app/*.cpp' 'app/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' | xargs -0 -r clang-format --dry-run --Werror

echo "Checking include layers..."
scripts/check-include-layers.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSOLVENNE_BUILD_TESTS=ON >/dev/null
cmake --build build -j"$(nproc)"

source "$root/scripts/xvfb.sh"
start_virtual_display
# One test at a time on the virtual display, and beside it those that need none or start one of
# their own (see tests/CMakeLists.txt).
ctest --test-dir build --output-on-failure -j"$(nproc)" "$@"

# The unit and GPU tests again under the address and undefined-behaviour sanitizers, then every
# file reader under the fuzzer for a bounded time (FUZZ_SECONDS per target, default 60), both
# from the one instrumented build in build-asan/. SKIP_SANITIZE=1 or FUZZ_SECONDS=0 leaves one out.
if [ "${SKIP_SANITIZE:-0}" != 1 ]; then
  scripts/sanitize.sh
fi
if [ "${FUZZ_SECONDS:-60}" != 0 ]; then
  scripts/fuzz.sh
fi

#!/usr/bin/env bash
# Sets up, builds and runs every test through ctest on a virtual display.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

./setup.sh

echo "Checking formatting..."
git ls-files -z -- 'app/*.cpp' 'app/*.h' 'vulkan/*.cpp' 'vulkan/*.h' 'resources/*.cpp' \
  'resources/*.h' 'scene/*.cpp' 'scene/*.h' 'renderer/*.cpp' 'renderer/*.h' 'tests/*.cpp' \
  'tests/*.h' 'tools/*.cpp' 'tools/*.h' | xargs -0 -r clang-format --dry-run --Werror

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"

source "$root/scripts/xvfb.sh"
start_virtual_display
ctest --test-dir build --output-on-failure "$@"

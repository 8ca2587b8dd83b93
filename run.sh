#!/usr/bin/env bash
# Sets up, builds and runs Solvenne. Without a display it runs on a virtual display for about
# ten seconds and saves a screenshot to build/screenshot.png.
set -euo pipefail
cd "$(dirname "$0")"
root=$(pwd)

./setup.sh
# Only the program, its shaders and its scene data: a new build directory is configured without
# the tests (test.sh turns them on; a directory it configured keeps them).
options=()
if [ ! -f build/CMakeCache.txt ]; then
  options+=(-DSOLVENNE_BUILD_TESTS=OFF)
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
cmake --build build -j"$(nproc)" --target solvenne solvenne_shaders solvenne_scene_data

cd build/stage
if [ -n "${DISPLAY:-}" ]; then
  exec ./solvenne
fi

source "$root/scripts/xvfb.sh"
start_virtual_display
echo "No display: running on a virtual display ($DISPLAY, 1280x720) for about 10 seconds."
./solvenne &
pid=$!
sleep 10
if ! kill -0 "$pid" 2>/dev/null; then
  wait "$pid" || status=$?
  echo "Solvenne ended early (exit code ${status:-0})." >&2
  exit "${status:-1}"
fi
import -window root "$root/build/screenshot.png"
window=$(xdotool search --name '^Solvenne$' | head -n 1 || true)
if [ -n "$window" ]; then
  xdotool windowfocus --sync "$window" || true
fi
xdotool keydown Escape
status=0
for _ in $(seq 1 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
xdotool keyup Escape
if kill -0 "$pid" 2>/dev/null; then
  echo "Solvenne did not quit on Escape; stopping it." >&2
  kill "$pid"
fi
wait "$pid" || status=$?
echo "Screenshot saved to $root/build/screenshot.png"
exit "$status"

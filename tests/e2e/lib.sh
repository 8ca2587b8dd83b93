# Shared helpers of the end-to-end tests. Each test is run by ctest with the stage directory as
# its first argument, on the virtual display that test.sh started (DISPLAY is set).
set -euo pipefail

STAGE_DIR=$(cd "$1" && pwd)
WORK_DIR=$(mktemp -d "${TMPDIR:-/tmp}/solvenne-e2e.XXXXXX")
# Each test keeps the program's pipeline cache in its own directory, so that no run finds one
# left by another test or by the user's own runs. The driver's shader cache stays where it was
# (it also follows XDG_CACHE_HOME), so the tests do not all compile every shader from scratch.
# The driver makes only the last level of that directory, and says so on standard error when a
# new user's home has no cache directory yet: the test makes it.
export MESA_SHADER_CACHE_DIR="${MESA_SHADER_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/mesa_shader_cache}"
mkdir -p "$MESA_SHADER_CACHE_DIR"
export XDG_CACHE_HOME="$WORK_DIR/cache"
APP_PID=""
APP_STATUS=""
APP_OUT="$WORK_DIR/stdout.txt"
APP_ERR="$WORK_DIR/stderr.txt"
LAVAPIPE_WARNING="WARNING: lavapipe is not a conformant vulkan implementation, testing use only."

cleanup_e2e() {
  if [ -n "$APP_PID" ] && kill -0 "$APP_PID" 2>/dev/null; then
    kill -9 "$APP_PID" 2>/dev/null || true
  fi
  xdotool keyup Escape 2>/dev/null || true
  rm -rf "$WORK_DIR"
}
trap cleanup_e2e EXIT

fail() {
  echo "FAIL: $*" >&2
  if [ -f "$APP_OUT" ]; then
    echo "--- stdout (tail) ---" >&2
    tail -n 20 "$APP_OUT" >&2
  fi
  if [ -f "$APP_ERR" ]; then
    echo "--- stderr (tail) ---" >&2
    tail -n 20 "$APP_ERR" >&2
  fi
  exit 1
}

# Starts the program from a run directory (default: the stage directory) in the background.
start_app() {
  local dir=${1:-$STAGE_DIR}
  (cd "$dir" && exec "$STAGE_DIR/solvenne" >"$APP_OUT" 2>"$APP_ERR") &
  APP_PID=$!
}

# The wrapper that runs a command on a simulated device (scripts/simulated-device.sh PROFILE
# COMMAND...), with the layer the build put beside the stage directory.
SIMULATED_DEVICE="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/simulated-device.sh"
export SOLVENNE_SIMULATED_DEVICE_DIR="$STAGE_DIR/../simulated-device"

# Moves the test to a private virtual display of the given size (such as 640x360), for runs that
# need many frames rather than a full-size window; the display stops when the test ends.
use_private_display() {
  source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/xvfb.sh"
  start_virtual_display "$1"
  trap 'kill "$SOLVENNE_XVFB_PID" 2>/dev/null || true; cleanup_e2e' EXIT
}

# Starts a command line that runs the program (for example env with extra variables, or a
# wrapper that sets up a device) in the background, in RUN_DIR when set (a copy_stage directory,
# for runs that write files such as screenshots) or else in the stage directory.
start_app_via() {
  (cd "${RUN_DIR:-$STAGE_DIR}" && exec "$@" >"$APP_OUT" 2>"$APP_ERR") &
  APP_PID=$!
}

# Waits until the program's standard output (or the given file, such as "$APP_ERR") matches a
# pattern.
wait_for_output() {
  local pattern=$1 timeout=${2:-90} file=${3:-$APP_OUT}
  local waited=0
  while ! grep -qE "$pattern" "$file" 2>/dev/null; do
    if ! kill -0 "$APP_PID" 2>/dev/null; then
      fail "the program ended before printing '$pattern'"
    fi
    sleep 0.5
    waited=$((waited + 1))
    if [ "$waited" -ge $((timeout * 2)) ]; then
      fail "no '$pattern' within ${timeout}s"
    fi
  done
}

# Waits for the given number of further "FPS: " lines, so that frames are being drawn.
wait_for_frames() {
  local lines=${1:-1} timeout=${2:-90}
  local start count
  # Before the program's first line the file may not exist yet: that counts as none.
  start=$(grep -c '^FPS: ' "$APP_OUT" 2>/dev/null || true)
  start=${start:-0}
  local waited=0
  while count=$(grep -c '^FPS: ' "$APP_OUT" 2>/dev/null || true) && [ "${count:-0}" -lt $((start + lines)) ]; do
    kill -0 "$APP_PID" 2>/dev/null || fail "the program ended while waiting for frames"
    sleep 0.5
    waited=$((waited + 1))
    [ "$waited" -lt $((timeout * 2)) ] || fail "no frames within ${timeout}s"
  done
}

# The window of the program this test started (never another program's window).
app_window() {
  xdotool search --pid "$APP_PID" --name '^Solvenne$' 2>/dev/null | head -n 1
}

focus_app() {
  local window
  window=$(app_window)
  [ -n "$window" ] || fail "no Solvenne window"
  xdotool windowfocus --sync "$window" 2>/dev/null || true
}

# Taps a key (press and release) in the focused program window.
tap_key() {
  focus_app
  xdotool keydown "$1"
  sleep 0.3
  xdotool keyup "$1"
}

# Holds Escape until the program ends; its exit code goes to APP_STATUS.
quit_app() {
  focus_app
  xdotool keydown Escape
  local waited=0
  while kill -0 "$APP_PID" 2>/dev/null; do
    sleep 0.2
    waited=$((waited + 1))
    if [ "$waited" -ge 300 ]; then
      xdotool keyup Escape
      fail "the program did not quit on Escape"
    fi
  done
  xdotool keyup Escape
  APP_STATUS=0
  wait "$APP_PID" || APP_STATUS=$?
  APP_PID=""
}

# Waits for a program that ends by itself; its exit code goes to APP_STATUS.
wait_app() {
  local timeout=${1:-90} waited=0
  while kill -0 "$APP_PID" 2>/dev/null; do
    sleep 0.2
    waited=$((waited + 1))
    [ "$waited" -lt $((timeout * 5)) ] || fail "the program did not end within ${timeout}s"
  done
  APP_STATUS=0
  wait "$APP_PID" || APP_STATUS=$?
  APP_PID=""
}

# Standard error without the software driver's own warning.
app_errors() {
  grep -vxF "$LAVAPIPE_WARNING" "$APP_ERR" || true
}

screenshot() {
  local window
  window=$(app_window)
  [ -n "$window" ] || fail "no Solvenne window to take a picture of"
  import -window "$window" "$1"
}

# Standard deviation of the picture's grey levels (0 for a flat picture), in percent.
picture_spread() {
  convert "$1" -colorspace Gray -format '%[fx:100*standard_deviation]' info:
}

# Share of pixels that differ between two pictures, in percent. Pictures that cannot be compared
# fail the test rather than count as equal.
picture_difference() {
  local pixels status=0
  pixels=$(compare -metric AE -fuzz 6% "$1" "$2" null: 2>&1) || status=$?
  pixels=${pixels%% *}
  # compare exits 1 for pictures that differ, 2 when it could not compare them.
  [ "$status" -le 1 ] && [[ "$pixels" =~ ^[0-9.e+]+$ ]] ||
    fail "could not compare $1 with $2: $pixels"
  awk -v p="$pixels" 'BEGIN { printf "%.3f", 100 * p / (1280 * 720) }'
}

# Fails unless two pictures are the same pixel for pixel.
same_pixels() {
  local differing status=0
  differing=$(compare -metric AE "$1" "$2" null: 2>&1) || status=$?
  [ "$status" -le 1 ] || fail "could not compare $1 with $2: $differing"
  [ "$differing" = 0 ] || fail "$1 and $2 differ in $differing pixels"
}

# A run directory that is a copy of the stage directory, for tests that break files.
copy_stage() {
  local dir="$WORK_DIR/stage"
  mkdir -p "$dir"
  cp -r "$STAGE_DIR/shaders" "$dir/" 2>/dev/null || true
  cp -r "$STAGE_DIR/textures" "$dir/" 2>/dev/null || true
  cp -r "$STAGE_DIR/main_scene" "$dir/" 2>/dev/null || true
  echo "$dir"
}

# Environment that turns on the validation layer with synchronization validation; its messages
# go to standard output.
validation_env() {
  # The loader passes over a layer it cannot find without a word, and a run without it reports
  # nothing: a test that counts on its silence needs it installed.
  # The layer list needs no display, so vulkaninfo runs without one.
  local layers
  layers=$(DISPLAY= vulkaninfo --summary 2>"$WORK_DIR/vulkaninfo.err") ||
    fail "vulkaninfo failed: $(tail -n 1 "$WORK_DIR/vulkaninfo.err")"
  grep -q '^VK_LAYER_KHRONOS_validation ' <<<"$layers" ||
    fail "the validation layer VK_LAYER_KHRONOS_validation is not installed"
  export VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation
  # The layer reads VK_LAYER_ENABLES as a list separated by colons: with commas it is one name it
  # does not know, and the synchronization checks stay off without a word.
  export VK_LAYER_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT:VALIDATION_CHECK_ENABLE_SYNCHRONIZATION_VALIDATION_QUEUE_SUBMIT
}

validation_messages() {
  grep -E 'Validation (Error|Warning|Performance)|VUID-|SYNC-HAZARD|validation layer:' \
    "$APP_OUT" "$APP_ERR" || true
}

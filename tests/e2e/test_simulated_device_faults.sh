#!/usr/bin/env bash
# A device that is lost, or out of memory, at chosen points: the program ends with exit code 1
# and one line on standard error that says what happened, without a signal, a hang or a
# validation message on the way out (validation with synchronization validation sits above
# the simulated device).
source "$(dirname "$0")/lib.sh"
use_private_display 640x360

validation_env

# Number of memory allocations the program makes before its first frame, read from the
# simulated device's trace of a run that ends after frame 2.
count_startup_allocations() {
  start_app_via "$SIMULATED_DEVICE" out-of-date env SOLVENNE_SIMULATED_TRACE=1 SOLVENNE_SIMULATED_FRAME=1000 \
    SOLVENNE_CAPTURE_FRAMES=2 SOLVENNE_CAPTURE_DIR="$WORK_DIR" "$STAGE_DIR/solvenne"
  wait_app 180
  [ "$APP_STATUS" = 0 ] || fail "counting run: exit code $APP_STATUS"
  awk '/^simulated device: allocation [0-9]+/ { n = $4 } /^simulated device: acquire/ { print n; exit }' \
    "$APP_ERR"
}

# expect_fault NAME PROFILE PATTERN VARIABLE=VALUE...: the run ends as described above, and its
# one line matches PATTERN.
expect_fault() {
  local name=$1 profile=$2 pattern=$3
  shift 3
  start_app_via "$SIMULATED_DEVICE" "$profile" env "$@" "$STAGE_DIR/solvenne"
  wait_app 180
  [ "$APP_STATUS" = 1 ] || fail "$name: exit code $APP_STATUS, expected 1"
  local errors
  errors=$(app_errors)
  [ "$(echo "$errors" | wc -l)" = 1 ] || fail "$name: expected one line, got: $errors"
  echo "$errors" | grep -qE "$pattern" || fail "$name: '$errors' does not match '$pattern'"
  messages=$(validation_messages)
  [ -z "$messages" ] || fail "$name: validation messages: $(echo "$messages" | head -n 3)"
  echo "ok: $name: $errors"
}

lost="the graphics device was lost"
memory="the graphics device is out of memory"
startup=$(count_startup_allocations)
[ -n "$startup" ] && [ "$startup" -gt 10 ] || fail "start-up made '$startup' allocations"
echo "start-up allocations: $startup"

expect_fault "device lost at frame 3" lost-device "$lost" SOLVENNE_SIMULATED_FRAME=3
expect_fault "device lost at frame 40" lost-device "$lost" SOLVENNE_SIMULATED_FRAME=40
expect_fault "no memory at the first allocation" no-memory "$memory" SOLVENNE_SIMULATED_ALLOCATION=1
expect_fault "no memory late in start-up" no-memory "$memory" \
  SOLVENNE_SIMULATED_ALLOCATION=$((startup - 2))
# The first allocation after start-up is the re-created swapchain's colour target.
expect_fault "no memory during swapchain re-creation" out-of-date,no-memory "$memory" \
  SOLVENNE_SIMULATED_FRAME=3 SOLVENNE_SIMULATED_ALLOCATION=$((startup + 1))
echo "PASS"

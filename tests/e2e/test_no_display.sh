#!/usr/bin/env bash
# Without a display the program prints one clear line on standard error, naming the switch that
# runs without one, and exits with 1.
source "$(dirname "$0")/lib.sh"

(unset DISPLAY WAYLAND_DISPLAY; cd "$STAGE_DIR" && exec ./solvenne >"$APP_OUT" 2>"$APP_ERR") &
APP_PID=$!
wait_app 30
[ "$APP_STATUS" = 1 ] || fail "exit code $APP_STATUS, expected 1"
errors=$(app_errors)
[ "$(echo "$errors" | wc -l)" = 1 ] || fail "expected one line on standard error"
# The message says how to run without a display.
echo "$errors" | grep -qE '^(Failed to initialise GLFW!|No monitor found!) \(no display; SOLVENNE_HEADLESS=WIDTHxHEIGHT runs without one\)$' ||
  fail "unexpected message: $errors"
echo "PASS"

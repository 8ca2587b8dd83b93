#!/usr/bin/env bash
# A swapchain that goes out of date at acquisition or presentation every few frames, or is only
# suboptimal, and a surface that now and then reports no extent (a minimised window): the
# swapchain is rebuilt as often as needed, the run reaches its last frame, nothing is reported
# under validation with synchronization validation, and the captured frames are those of a run
# without faults.
source "$(dirname "$0")/lib.sh"
use_private_display 640x360

validation_env

mkdir -p "$WORK_DIR/pictures" "$WORK_DIR/plain"
capture=(SOLVENNE_CAPTURE_FRAMES=10,45 SOLVENNE_CAPTURE_KEYS=15:F6,20:F3,30:F2,40:F6)
start_app_via "$SIMULATED_DEVICE" out-of-date env SOLVENNE_SIMULATED_FRAME=4 SOLVENNE_SIMULATED_TRACE=1 \
  "${capture[@]}" SOLVENNE_CAPTURE_DIR="$WORK_DIR/pictures" "$STAGE_DIR/solvenne"
wait_app 280
[ "$APP_STATUS" = 0 ] || fail "exit code $APP_STATUS"
messages=$(validation_messages)
[ -z "$messages" ] || fail "validation messages: $(echo "$messages" | head -n 3)"
for frame in 10 45; do
  [ -f "$WORK_DIR/pictures/frame-0000$frame.png" ] || fail "frame $frame was not captured"
done
# The faults did happen, of every kind.
for kind in "acquire .* out of date" "present .* out of date" "present .* suboptimal" \
  "surface capabilities -> no extent"; do
  grep -qE "simulated device: $kind" "$APP_ERR" || fail "no '$kind' in the run"
done
# Nothing on standard error but the simulated device's own trace.
unexpected=$(app_errors | grep -v '^simulated device: ' || true)
[ -z "$unexpected" ] || fail "standard error: $(echo "$unexpected" | head -n 3)"

# Frames repeat exactly: the passes whose images went out of date moved the scene no further, so
# each captured frame equals the same frame of a run that met no rebuild.
start_app_via env "${capture[@]}" SOLVENNE_CAPTURE_DIR="$WORK_DIR/plain" "$STAGE_DIR/solvenne"
wait_app 120
[ "$APP_STATUS" = 0 ] || fail "plain run: exit code $APP_STATUS"
for frame in 10 45; do
  same_pixels "$WORK_DIR/pictures/frame-0000$frame.png" "$WORK_DIR/plain/frame-0000$frame.png"
done
echo "PASS"

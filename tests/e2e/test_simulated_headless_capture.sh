#!/usr/bin/env bash
# Headless captures on the simulated device, under validation with synchronization validation:
# the frames are drawn into the program's own images, and the simulated device refuses a copy
# that reads an image before the final layout transition of the pass that drew it is ordered
# (README, "Simulated devices"). With the scene drawn at the output size, and scaled up by a
# pass of its own, the run writes its frames and nothing is reported. That the simulated device
# does refuse such a copy is shown in tests/gpu/CopyAfterPassTest.cpp (gpu.gpu_tests_minimum).
# The windowed captures on the simulated device are in test_simulated_conformant_devices.sh.
source "$(dirname "$0")/lib.sh"

validation_env
unset DISPLAY WAYLAND_DISPLAY

for scale in 1 0.5; do
  dir="$WORK_DIR/scale-$scale"
  mkdir -p "$dir"
  start_app_via "$SIMULATED_DEVICE" minimum env SOLVENNE_HEADLESS=320x180 \
    SOLVENNE_RENDER_SCALE="$scale" SOLVENNE_CAPTURE_FRAMES=1-3 SOLVENNE_CAPTURE_DIR="$dir" \
    "$STAGE_DIR/solvenne"
  wait_app 120
  messages=$(validation_messages)
  [ -z "$messages" ] || fail "scale $scale: validation messages: $(echo "$messages" | head -n 3)"
  [ "$APP_STATUS" = 0 ] || fail "scale $scale: exit code $APP_STATUS"
  [ -z "$(app_errors)" ] || fail "scale $scale: unexpected standard error: $(app_errors | head -n 3)"
  for frame in 1 2 3; do
    [ -f "$dir/frame-00000$frame.png" ] || fail "scale $scale: frame $frame was not captured"
  done
  echo "ok: scale $scale"
done
echo "PASS"

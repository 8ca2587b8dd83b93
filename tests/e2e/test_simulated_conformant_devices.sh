#!/usr/bin/env bash
# The scene on devices unlike the software driver, each under the validation layer with
# synchronization validation, which sits above the simulated device and so checks the program
# against it:
# - minimum: the least a conformant device offers (128-invocation work groups, no large points,
#   no timestamps, the smallest image and sampler limits);
# - discrete: device-local memory that the host cannot see, host memory that is not device-local;
# - fifo: FIFO presentation only, and a surface that asks for more images.
# Every switch is pressed; the run reaches its last frame, draws a picture and nothing is
# reported.
# Arguments: the stage directory, then the profiles to run (each its own ctest entry; all three
# without any).
# ctest cases: minimum discrete fifo
source "$(dirname "$0")/lib.sh"
profiles=("${@:2}")
[ ${#profiles[@]} -gt 0 ] || profiles=(minimum discrete fifo)
use_private_display 640x360

validation_env

for profile in "${profiles[@]}"; do
  dir="$WORK_DIR/$profile"
  mkdir -p "$dir"
  # GPU timing is asked for too: on a device without timestamps it must turn itself off.
  start_app_via "$SIMULATED_DEVICE" "$profile" env SOLVENNE_GPU_TIMING=1 SOLVENNE_CAPTURE_FRAMES=12,40 \
    SOLVENNE_CAPTURE_KEYS=12:F6,14:F2,17:F3,20:F5,23:F4,26:F4,29:F1,32:F2,34:F3,36:F5,37:F6,38:F1 \
    SOLVENNE_CAPTURE_DIR="$dir" "$STAGE_DIR/solvenne"
  wait_app 280
  [ "$APP_STATUS" = 0 ] || fail "$profile: exit code $APP_STATUS"
  messages=$(validation_messages)
  [ -z "$messages" ] || fail "$profile: validation messages: $(echo "$messages" | head -n 3)"
  for frame in 12 40; do
    picture="$dir/frame-0000$frame.png"
    [ -f "$picture" ] || fail "$profile: frame $frame was not captured"
    spread=$(picture_spread "$picture")
    awk -v s="$spread" 'BEGIN { exit !(s > 5) }' || fail "$profile: frame $frame is flat ($spread)"
  done
  if [ "$profile" = minimum ]; then
    app_errors | grep -q "SOLVENNE_GPU_TIMING is ignored" ||
      fail "minimum: GPU timing did not report the missing timestamps"
  else
    [ -z "$(app_errors | grep -v '^GPU ms/frame:')" ] ||
      fail "$profile: unexpected standard error: $(app_errors | head -n 3)"
  fi
  echo "ok: $profile"
done
echo "PASS"

#!/usr/bin/env bash
# Frames with every switch, under the validation layer's GPU-assisted checks (shaders
# instrumented, so a read or write past the end of a buffer is reported): nothing is reported.
source "$(dirname "$0")/lib.sh"
use_private_display 640x360

mkdir -p "$WORK_DIR/pictures"
start_app_via env SOLVENNE_VALIDATION=gpu SOLVENNE_CAPTURE_FRAMES=24 \
  SOLVENNE_CAPTURE_KEYS=3:F6,4:F2,7:F3,10:F5,13:F4,16:F4,18:F1,20:F2,21:F3,22:F5,23:F6 \
  SOLVENNE_CAPTURE_DIR="$WORK_DIR/pictures" "$STAGE_DIR/solvenne"
wait_app 280
[ "$APP_STATUS" = 0 ] || fail "exit code $APP_STATUS"
[ -f "$WORK_DIR/pictures/frame-000024.png" ] || fail "the last frame was not captured"
messages=$(validation_messages)
[ -z "$messages" ] || fail "GPU-assisted validation reported: $(echo "$messages" | head -n 3)"
echo "PASS"

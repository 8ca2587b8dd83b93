#!/usr/bin/env bash
# The developer overlay (F6): shown, it draws its panel over the top left of the picture; hidden
# again, it leaves the picture exactly as in a run that never showed it. Both runs use the capture
# switch, so their frames repeat exactly, under the validation layer with synchronization checks.
source "$(dirname "$0")/lib.sh"
use_private_display 640x360
validation_env

run_frames() {
  local dir=$1
  shift
  mkdir -p "$dir"
  start_app_via env SOLVENNE_VALIDATION=1 SOLVENNE_GPU_TIMING=1 SOLVENNE_CAPTURE_FRAMES=8,14 \
    SOLVENNE_CAPTURE_DIR="$dir" "$@" "$STAGE_DIR/solvenne"
  wait_app 180
  [ "$APP_STATUS" = 0 ] || fail "$dir: exit code $APP_STATUS"
  [ -z "$(validation_messages)" ] || fail "$dir: the validation layer reported messages"
  [ -z "$(app_errors | grep -v '^GPU ms/frame:')" ] || fail "$dir: unexpected output on standard error"
}

run_frames "$WORK_DIR/never"
run_frames "$WORK_DIR/toggled" SOLVENNE_CAPTURE_KEYS=5:F6,11:F6

pixels() {
  compare -metric AE "$1" "$2" null: 2>&1 || true
}

shown=$(pixels "$WORK_DIR/never/frame-000008.png" "$WORK_DIR/toggled/frame-000008.png")
# The panel's corner, where it always is.
for run in never toggled; do
  convert "$WORK_DIR/$run/frame-000008.png" -crop 200x100+10+10 +repage "$WORK_DIR/$run-corner.png"
done
corner=$(pixels "$WORK_DIR/never-corner.png" "$WORK_DIR/toggled-corner.png")
hidden=$(pixels "$WORK_DIR/never/frame-000014.png" "$WORK_DIR/toggled/frame-000014.png")
echo "overlay shown: $shown pixels differ ($corner of 20000 in its corner); hidden again: $hidden"
[ "${corner%% *}" -gt 10000 ] || fail "F6 did not draw the overlay over the top left"
[ "${hidden%% *}" = 0 ] || fail "the hidden overlay changed $hidden pixels"
echo "PASS"

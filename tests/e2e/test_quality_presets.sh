#!/usr/bin/env bash
# The quality switches under the validation layer with synchronization checks: each preset draws
# frames of the window's size; F7 steps through the presets, rebuilding passes, targets and
# pipelines, and back to the design's picture; a sample count the device lacks gives one warning;
# a target frame rate lowers the render scale of a slow scene and logs it, and is turned off,
# with one warning, while frames are captured.
source "$(dirname "$0")/lib.sh"
repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/scripts/pictures.sh"
use_private_display 640x360
validation_env

# capture NAME FRAMES VARIABLE=VALUE...: a capture run into $WORK_DIR/NAME/ that must end
# silently with exit code 0.
capture() {
  local name=$1 frames=$2
  shift 2
  mkdir -p "$WORK_DIR/$name"
  start_app_via env SOLVENNE_CAPTURE_FRAMES="$frames" SOLVENNE_CAPTURE_DIR="$WORK_DIR/$name" \
    "$@" "$STAGE_DIR/solvenne"
  wait_app 240
  [ "$APP_STATUS" = 0 ] || fail "$name: exit code $APP_STATUS"
  [ -z "$(validation_messages)" ] || fail "$name: the validation layer reported: $(validation_messages | head -n 3)"
}

# picture_of NAME FRAME: the captured picture, which must have the window's size and show
# something.
picture_of() {
  local picture
  picture="$WORK_DIR/$1/$(picture_name "$2")"
  [ -f "$picture" ] || fail "$1: frame $2 was not captured"
  [ "$(identify -format '%wx%h' "$picture")" = 640x360 ] ||
    fail "$1: frame $2 is $(identify -format '%wx%h' "$picture"), the window 640x360"
  awk -v s="$(picture_spread "$picture")" 'BEGIN { exit !(s > 4) }' || fail "$1: frame $2 is flat"
  echo "$picture"
}

# The design's picture of frame 8, then every preset at frame 8; the fast one with the overlay
# (drawn after the scene is scaled up) from frame 6, and frame 5 without it.
capture design 8
design=$(picture_of design 8)
[ -z "$(app_errors)" ] || fail "design: unexpected output on standard error: $(app_errors | head -n 3)"
for preset in balanced fast; do
  frames=8 keys=""
  [ "$preset" = fast ] && frames=5,8 keys=6:F6
  capture "$preset" "$frames" SOLVENNE_QUALITY=$preset ${keys:+SOLVENNE_CAPTURE_KEYS=$keys}
  picture_of "$preset" 8 >/dev/null
  [ -z "$(app_errors)" ] || fail "$preset: unexpected output on standard error: $(app_errors | head -n 3)"
  echo "ok: $preset draws frames of the window's size"
done

# F7 to fast draws what a run started in fast draws: the passes, targets and pipelines follow the
# settings, not only the preset's name.
capture stepped-fast 5 SOLVENNE_CAPTURE_KEYS=2:F7,4:F7
comparison=$(compare_pictures "$(picture_of fast 5)" "$(picture_of stepped-fast 5)" \
  "$WORK_DIR/diff-stepped-fast.png") || fail "the stepped fast picture could not be compared"
read -r worst mean _ <<<"$comparison"
awk -v w="$worst" 'BEGIN { exit !(w <= 1) }' ||
  fail "after F7 to fast frame 5 differs from fast's own by $worst/255 in a region"
echo "ok: F7 to fast draws fast's picture (largest region difference $worst/255)"

# F7 three times, one preset a frame apart, with the overlay showing: back at the design.
capture stepped 3,5,7,8 SOLVENNE_CAPTURE_KEYS=1:F6,2:F7,4:F7,6:F7,7:F6
for frame in 3 5 7; do
  picture_of stepped "$frame" >/dev/null
done
[ "$(grep -c '^Quality: ' "$APP_OUT")" = 3 ] || fail "F7: expected three quality lines: $(grep '^Quality: ' "$APP_OUT")"
grep '^Quality: ' "$APP_OUT" | tr '\n' ' ' | grep -qx 'Quality: balanced Quality: fast Quality: design ' ||
  fail "F7 did not step balanced, fast, design: $(grep '^Quality: ' "$APP_OUT")"
comparison=$(compare_pictures "$design" "$(picture_of stepped 8)" "$WORK_DIR/diff-stepped.png") ||
  fail "the stepped picture could not be compared with the design's"
read -r worst mean _ <<<"$comparison"
awk -v w="$worst" 'BEGIN { exit !(w <= 1) }' ||
  fail "after F7 through every preset frame 8 differs from the design's by $worst/255 in a region"
echo "ok: F7 through every preset and back draws the design's picture (largest region difference $worst/255)"

# Eight samples where the device offers fewer: one warning naming the count used instead.
start_app_via env SOLVENNE_MSAA=8 SOLVENNE_STOP_AFTER=2 "$STAGE_DIR/solvenne"
wait_app 120
[ "$APP_STATUS" = 0 ] || fail "SOLVENNE_MSAA=8: exit code $APP_STATUS"
[ -z "$(validation_messages)" ] || fail "SOLVENNE_MSAA=8: the validation layer reported messages"
if vulkaninfo 2>/dev/null | grep -q 'framebufferColorSampleCounts.*SAMPLE_COUNT_8_BIT'; then
  [ -z "$(app_errors)" ] || fail "SOLVENNE_MSAA=8 on a device with 8 samples: $(app_errors)"
else
  [ "$(app_errors | wc -l)" = 1 ] && app_errors | grep -q 'SOLVENNE_MSAA=8.*drawing with 4 instead' ||
    fail "SOLVENNE_MSAA=8: expected one warning naming 4 samples, got: $(app_errors)"
fi
echo "ok: SOLVENNE_MSAA=8: $(app_errors)"

# A target the software driver cannot reach at full size: the render scale goes down, the log
# says so in its own column.
log="$WORK_DIR/target.csv"
start_app_via env SOLVENNE_TARGET_FPS=60 SOLVENNE_FRAME_LOG="$log" SOLVENNE_STOP_AFTER=30 \
  "$STAGE_DIR/solvenne"
wait_app 240
[ "$APP_STATUS" = 0 ] || fail "target frame rate: exit code $APP_STATUS"
[ -z "$(validation_messages)" ] || fail "target frame rate: the validation layer reported: $(validation_messages | head -n 3)"
[ -z "$(app_errors)" ] || fail "target frame rate: unexpected output: $(app_errors | head -n 3)"
[ "$(head -n 1 "$log")" = "frame,seconds,cpu_ms,render_scale" ] ||
  fail "target frame rate: frame log header $(head -n 1 "$log")"
awk -F, 'NR == 2 && $4 != 1 { exit 1 } NR > 1 { last = $4 } END { exit !(last < 1) }' "$log" ||
  fail "target frame rate: the render scale did not go down from 1: $(cut -d, -f4 "$log" | tr '\n' ' ')"
echo "ok: a target of 60 frames/s took the render scale from 1 to $(tail -n 1 "$log" | cut -d, -f4)"

# Captured frames must repeat: the target frame rate is off, with one warning.
capture target-capture 2 SOLVENNE_TARGET_FPS=60
[ "$(app_errors)" = "Warning: SOLVENNE_TARGET_FPS is off while frames are captured (SOLVENNE_CAPTURE_FRAMES): captured frames must repeat exactly" ] ||
  fail "target frame rate while capturing: expected one warning, got: $(app_errors)"
echo "ok: the target frame rate is off while capturing, with one warning"
echo "PASS"

#!/usr/bin/env bash
# Frame captures through the RenderDoc capture layer: with the layer loaded and a frame asked for,
# the run writes one capture, prints its path and ends as usual; the capture, converted to XML,
# holds the frame's command-buffer labels and object names. Without the layer the switch gets one
# warning and the run goes on; a malformed value ends the run with the switch named. The capture
# key is F11.
source "$(dirname "$0")/lib.sh"

[ -f /usr/lib/librenderdoc.so ] ||
  fail "the RenderDoc capture layer /usr/lib/librenderdoc.so is not installed (setup.sh installs librenderdoc)"
command -v renderdoccmd >/dev/null ||
  fail "renderdoccmd is not installed (./setup.sh test installs it)"
use_private_display 640x360

for value in 0 x -1; do
  (cd "$STAGE_DIR" && exec env SOLVENNE_RENDERDOC_FRAME="$value" "$STAGE_DIR/solvenne" \
    >"$APP_OUT" 2>"$APP_ERR") &
  APP_PID=$!
  wait_app 60
  [ "$APP_STATUS" = 1 ] || fail "frame \"$value\": exit code $APP_STATUS, expected 1"
  [ "$(app_errors | wc -l)" = 1 ] || fail "frame \"$value\": expected one line on standard error"
  app_errors | grep -qF SOLVENNE_RENDERDOC_FRAME ||
    fail "frame \"$value\": the message does not name SOLVENNE_RENDERDOC_FRAME"
  echo "ok: frame \"$value\" rejected"
done

# Under the validation layer with synchronization checks, and with the overlay shown (F6). The
# first frame is captured: it draws every pass, the shadow map's included, which later frames
# leave out while nothing it depends on changes.
captures="$WORK_DIR/captures"
start_app_via env VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation \
  VK_LAYER_ENABLES=VK_VALIDATION_FEATURE_ENABLE_SYNCHRONIZATION_VALIDATION_EXT:VALIDATION_CHECK_ENABLE_SYNCHRONIZATION_VALIDATION_QUEUE_SUBMIT \
  SOLVENNE_VALIDATION=1 ENABLE_VULKAN_RENDERDOC_CAPTURE=1 SOLVENNE_RENDERDOC_FRAME=1 \
  SOLVENNE_RENDERDOC_DIR="$captures" SOLVENNE_CAPTURE_FRAMES=6 SOLVENNE_CAPTURE_KEYS=1:F6 \
  SOLVENNE_CAPTURE_DIR="$WORK_DIR" "$STAGE_DIR/solvenne"
wait_app 180
[ "$APP_STATUS" = 0 ] || fail "capture: exit code $APP_STATUS, expected 0"
[ -z "$(validation_messages)" ] || fail "capture: the validation layer reported messages"
[ -z "$(app_errors)" ] || fail "capture: unexpected output on standard error"
grep -qE '^RenderDoc captures on: press F11 ' "$APP_OUT" || fail "capture: no line saying captures are on"
# The layer's pipeline caches fit no later run: the program keeps none on disk under it.
[ ! -e "$XDG_CACHE_HOME/solvenne/pipeline-cache.bin" ] ||
  fail "capture: a pipeline cache was written under the capture layer"
mapfile -t files < <(find "$captures" -name '*.rdc')
[ "${#files[@]}" = 1 ] || fail "capture: ${#files[@]} capture files in $captures, expected 1"
grep -qxF "RenderDoc capture of frame 1: ${files[0]}" "$APP_OUT" ||
  fail "capture: the path ${files[0]} was not printed"

renderdoccmd convert -f "${files[0]}" -c xml -o "$WORK_DIR/capture.xml" >"$WORK_DIR/convert.txt" 2>&1 ||
  fail "capture: renderdoccmd cannot convert ${files[0]}: $(cat "$WORK_DIR/convert.txt")"
for label in "particle simulation" "shadow pass" "main pass" "sky" "objects" "terrain" \
  "particles" "overlay"; do
  grep -qE "<string name=\"pLabelName\"[^>]*>$label</string>" "$WORK_DIR/capture.xml" ||
    fail "capture: no command-buffer label \"$label\" (labels are recorded while the capture layer is on)"
done
for name in "terrain height map" "shadow map" "particle system 0 particle buffer slot 1" \
  "main render pass" "objects pipeline"; do
  grep -qE "<string name=\"ObjectName\"[^>]*>$name</string>" "$WORK_DIR/capture.xml" ||
    fail "capture: no object named \"$name\" (names are given while the capture layer is on)"
done
echo "ok: frame 1 captured with its labels and names"

# The capture key is F11: F12 stays the program's own (it saves a screenshot, so this run works in
# a copy of the stage directory). A key is held until a capture appears or the
# time is up, as the layer looks at the keyboard only once a frame.
keys="$WORK_DIR/keys"
hold_and_count() {
  local key=$1 seconds=$2 waited=0
  focus_app
  xdotool keydown "$key"
  while [ "$waited" -lt $((seconds * 5)) ] && [ -z "$(find "$keys" -name '*.rdc')" ]; do
    sleep 0.2
    waited=$((waited + 1))
  done
  xdotool keyup "$key"
  find "$keys" -name '*.rdc' | wc -l
}
RUN_DIR=$(copy_stage)
start_app_via env ENABLE_VULKAN_RENDERDOC_CAPTURE=1 SOLVENNE_RENDERDOC_DIR="$keys" \
  "$STAGE_DIR/solvenne"
wait_for_frames 1 90
[ "$(hold_and_count F12 3)" = 0 ] || fail "keys: F12 made a capture"
wait_for_output '^Screenshot saved: ' 60
[ "$(hold_and_count F11 60)" = 1 ] || fail "keys: F11 made no capture"
quit_app
unset RUN_DIR
[ "$APP_STATUS" = 0 ] || fail "keys: exit code $APP_STATUS, expected 0"
[ -z "$(app_errors)" ] || fail "keys: unexpected output on standard error"
echo "ok: F11 captures, F12 does not"

# Without the layer: one warning, the run goes on and nothing is written.
start_app_via env -u ENABLE_VULKAN_RENDERDOC_CAPTURE SOLVENNE_RENDERDOC_FRAME=3 SOLVENNE_RENDERDOC_DIR="$WORK_DIR/unused" \
  SOLVENNE_CAPTURE_FRAMES=2 SOLVENNE_CAPTURE_DIR="$WORK_DIR" "$STAGE_DIR/solvenne"
wait_app 180
[ "$APP_STATUS" = 0 ] || fail "no layer: exit code $APP_STATUS, expected 0"
[ "$(app_errors | wc -l)" = 1 ] || fail "no layer: expected one line on standard error"
app_errors | grep -qF ENABLE_VULKAN_RENDERDOC_CAPTURE=1 ||
  fail "no layer: the warning does not tell to set ENABLE_VULKAN_RENDERDOC_CAPTURE=1"
! grep -q RenderDoc "$APP_OUT" || fail "no layer: captures said to be on"
[ ! -e "$WORK_DIR/unused" ] || fail "no layer: a capture directory was made"
echo "PASS"

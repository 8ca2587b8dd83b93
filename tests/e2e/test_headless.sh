#!/usr/bin/env bash
# SOLVENNE_HEADLESS=WxH: with no display at all and under validation with synchronization
# checks, a capture of every frame of a short run writes every frame, in order and of the asked
# size, and nothing is reported. Its frames equal the captures of a windowed (full-screen) run of
# the same size, and a late frame reached by fast-forward equals the same frame of the whole run.
# SOLVENNE_CAPTURE_FORMAT=raw writes N frames as N x W x H x 4 bytes to standard output with the
# console on standard error, and a reader that goes away ends the run with one message and exit 1.
source "$(dirname "$0")/lib.sh"

SIZE=320x180
WIDTH=320
HEIGHT=180
FRAMES="1-6,30"
EXPECTED=(1 2 3 4 5 6 30)
use_private_display "$SIZE"
mkdir -p "$WORK_DIR/headless" "$WORK_DIR/windowed" "$WORK_DIR/fast"

# Runs the program in the background from the stage directory with the given environment
# assignments added; the caller waits with wait_app.
run_with() {
  (cd "$STAGE_DIR" && exec env "$@" ./solvenne >"$APP_OUT" 2>"$APP_ERR") &
  APP_PID=$!
}

# The headless run: no DISPLAY, validation on.
(
  validation_env
  unset DISPLAY WAYLAND_DISPLAY
  run_with SOLVENNE_HEADLESS=$SIZE SOLVENNE_CAPTURE_FRAMES=$FRAMES SOLVENNE_CAPTURE_KEYS=20:F2 \
    SOLVENNE_CAPTURE_DIR="$WORK_DIR/headless"
  wait_app 240
  [ "$APP_STATUS" = 0 ] || fail "headless: exit code $APP_STATUS"
  messages=$(validation_messages)
  [ -z "$messages" ] || fail "headless: validation reported: $(head -n 5 <<<"$messages")"
  [ -z "$(app_errors)" ] || fail "headless: unexpected standard error: $(app_errors)"
)
captured=$(sed -n 's|^Captured .*/frame-0*\([0-9]*\)\.png$|\1|p' "$APP_OUT" | tr '\n' ' ')
[ "$captured" = "${EXPECTED[*]} " ] || fail "headless: captured frames '$captured', expected ${EXPECTED[*]}"
for frame in "${EXPECTED[@]}"; do
  picture=$(printf '%s/headless/frame-%06d.png' "$WORK_DIR" "$frame")
  [ "$(identify -format '%wx%h' "$picture")" = "$SIZE" ] || fail "headless: $picture is not $SIZE"
done
echo "ok: headless under validation, frames ${EXPECTED[*]} in order"

# The same frames from a full-screen window on a display of that size.
run_with SOLVENNE_CAPTURE_FRAMES=$FRAMES SOLVENNE_CAPTURE_KEYS=20:F2 \
  SOLVENNE_CAPTURE_DIR="$WORK_DIR/windowed"
wait_app 120
[ "$APP_STATUS" = 0 ] || fail "windowed: exit code $APP_STATUS"
# Only frame 30, fast-forwarded to, headless.
(
  unset DISPLAY
  run_with SOLVENNE_HEADLESS=$SIZE SOLVENNE_CAPTURE_FRAMES=30 SOLVENNE_CAPTURE_FAST_FORWARD=1 \
    SOLVENNE_CAPTURE_KEYS=20:F2 SOLVENNE_CAPTURE_DIR="$WORK_DIR/fast"
  wait_app 120
  [ "$APP_STATUS" = 0 ] || fail "fast-forward: exit code $APP_STATUS"
)
for frame in "${EXPECTED[@]}"; do
  name=$(printf 'frame-%06d.png' "$frame")
  same_pixels "$WORK_DIR/headless/$name" "$WORK_DIR/windowed/$name"
done
same_pixels "$WORK_DIR/fast/frame-000030.png" "$WORK_DIR/windowed/frame-000030.png"
echo "ok: headless frames equal the windowed captures; fast-forward's frame 30 too"

# Raw frames on standard output, the console on standard error.
raw="$WORK_DIR/frames.rgba"
(
  unset DISPLAY
  cd "$STAGE_DIR" && exec env SOLVENNE_HEADLESS=$SIZE SOLVENNE_CAPTURE_FRAMES=1-3 \
    SOLVENNE_CAPTURE_FORMAT=raw ./solvenne >"$raw" 2>"$APP_ERR"
) || fail "raw: exit code $?"
bytes=$(stat -c %s "$raw")
[ "$bytes" = $((3 * WIDTH * HEIGHT * 4)) ] || fail "raw: $bytes bytes for 3 frames of $SIZE"
grep -q '^Selected: ' "$APP_ERR" || fail "raw: the console lines are not on standard error"
[ "$(grep -c '^Captured frame [123]$' "$APP_ERR")" = 3 ] || fail "raw: no line for each frame"
# Its first frame is the first PNG capture's picture.
convert -size $SIZE -depth 8 "rgba:$raw[0]" -alpha off "$WORK_DIR/raw-1.png" ||
  fail "raw: the first frame does not read as RGBA"
same_pixels "$WORK_DIR/raw-1.png" "$WORK_DIR/headless/frame-000001.png"
echo "ok: raw, $bytes bytes for 3 frames"

# A reader that takes one frame's first bytes and goes away.
set +e
(
  unset DISPLAY
  cd "$STAGE_DIR" && exec env SOLVENNE_HEADLESS=$SIZE SOLVENNE_CAPTURE_FRAMES=1-20 \
    SOLVENNE_CAPTURE_FORMAT=raw ./solvenne 2>"$APP_ERR"
) | head -c 1000 >/dev/null
status=${PIPESTATUS[0]}
set -e
[ "$status" = 1 ] || fail "closed pipe: exit code $status, expected 1"
errors=$(app_errors | grep -v -e '^Available Devices:$' -e '^llvmpipe' -e '^Selected: ' -e '^Captured frame')
[ "$(wc -l <<<"$errors")" = 1 ] && grep -q 'went away (closed pipe)' <<<"$errors" ||
  fail "closed pipe: expected one message, got: $errors"
echo "ok: a closed pipe ends the run with: $errors"

# A size the device cannot draw (the least conformant device makes images and framebuffers of at
# most 4096 a side) is refused before anything is drawn, naming the switch, the size and the
# limit.
start_app_via "$SIMULATED_DEVICE" minimum env SOLVENNE_HEADLESS=5000x3000 "$STAGE_DIR/solvenne"
wait_app 60
[ "$APP_STATUS" = 1 ] || fail "too large: exit code $APP_STATUS, expected 1"
errors=$(app_errors)
echo "$errors" | grep -q '^SOLVENNE_HEADLESS=5000x3000 is larger than .* can draw: at most 4096x4096' ||
  fail "too large: unexpected message: $errors"
echo "ok: too large: $errors"
echo "PASS"

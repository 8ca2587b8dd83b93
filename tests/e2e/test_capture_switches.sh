#!/usr/bin/env bash
# The capture switches: a malformed value ends the run with one message naming the switch and
# exit code 1 before a window opens; a good one saves the listed frame at the window's size and
# ends the run with exit code 0.
source "$(dirname "$0")/lib.sh"

expect_rejected() {
  local name=$1 variable=$2
  shift 2
  (cd "$STAGE_DIR" && exec env "$@" "$STAGE_DIR/solvenne" >"$APP_OUT" 2>"$APP_ERR") &
  APP_PID=$!
  wait_app 60
  [ "$APP_STATUS" = 1 ] || fail "$name: exit code $APP_STATUS, expected 1"
  [ "$(app_errors | wc -l)" = 1 ] || fail "$name: expected one line on standard error"
  app_errors | grep -qF "$variable" || fail "$name: the message does not name $variable"
  [ ! -s "$APP_OUT" ] || fail "$name: the run got as far as the device list"
  echo "ok: $name"
}

expect_rejected "frame zero" SOLVENNE_CAPTURE_FRAMES SOLVENNE_CAPTURE_FRAMES=0
expect_rejected "not a number" SOLVENNE_CAPTURE_FRAMES SOLVENNE_CAPTURE_FRAMES=first
expect_rejected "unknown key" SOLVENNE_CAPTURE_KEYS SOLVENNE_CAPTURE_FRAMES=3 \
  SOLVENNE_CAPTURE_KEYS=2:F9
expect_rejected "keys without frames" SOLVENNE_CAPTURE_KEYS SOLVENNE_CAPTURE_KEYS=2:F3
expect_rejected "missing directory" SOLVENNE_CAPTURE_DIR SOLVENNE_CAPTURE_FRAMES=3 \
  SOLVENNE_CAPTURE_DIR="$WORK_DIR/nowhere"
# A directory that exists but takes no files (even for root): refused before a window opens.
expect_rejected "unwritable directory" SOLVENNE_CAPTURE_DIR SOLVENNE_CAPTURE_FRAMES=3 \
  SOLVENNE_CAPTURE_DIR=/proc
expect_rejected "unknown pass" SOLVENNE_SKIP_PASSES SOLVENNE_SKIP_PASSES=everything

mkdir -p "$WORK_DIR/pictures"
(cd "$STAGE_DIR" && exec env SOLVENNE_CAPTURE_FRAMES=2 SOLVENNE_CAPTURE_DIR="$WORK_DIR/pictures" \
  "$STAGE_DIR/solvenne" >"$APP_OUT" 2>"$APP_ERR") &
APP_PID=$!
wait_app 180
[ "$APP_STATUS" = 0 ] || fail "capture: exit code $APP_STATUS, expected 0"
picture="$WORK_DIR/pictures/frame-000002.png"
[ -f "$picture" ] || fail "capture: no $picture"
size=$(xdpyinfo | awk '/dimensions:/ { size = $2 } END { print size }')
[ "$(identify -format '%wx%h' "$picture")" = "$size" ] ||
  fail "capture: the picture is $(identify -format '%wx%h' "$picture"), the screen $size"
grep -qxF "Captured $picture" "$APP_OUT" || fail "capture: the path was not printed"
[ -z "$(app_errors)" ] || fail "capture: unexpected output on standard error"
spread=$(picture_spread "$picture")
awk -v s="$spread" 'BEGIN { exit !(s > 4) }' || fail "capture: the picture is flat (spread $spread)"
echo "PASS"

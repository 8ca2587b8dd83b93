#!/usr/bin/env bash
# F12 saves the presented image under screenshots/ in the working directory, at the window's size
# and in the colours on screen, and prints its path; a screenshot directory that cannot be made
# gives one warning and the run goes on. Under the validation layer with synchronization checks.
source "$(dirname "$0")/lib.sh"
use_private_display 640x360
validation_env

RUN_DIR=$(copy_stage)
start_app_via env SOLVENNE_VALIDATION=1 "$STAGE_DIR/solvenne"
wait_for_frames 1 120
tap_key F1 # free flight: the view holds still
tap_key F4 # particles hidden and frozen
sleep 1
wait_for_frames 2 120
tap_key F12
wait_for_output '^Screenshot saved: ' 60
screenshot "$WORK_DIR/screen.png"
saved=$(sed -n 's/^Screenshot saved: //p' "$APP_OUT" | head -n 1)
[[ "$saved" =~ ^screenshots/solvenne-[0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9]{2}-[0-9]{2}-[0-9]{2}(-[0-9]+)?\.png$ ]] ||
  fail "unexpected screenshot path \"$saved\""
[ -f "$RUN_DIR/$saved" ] || fail "no file $RUN_DIR/$saved"
size=$(xdpyinfo | awk '/dimensions:/ { size = $2 } END { print size }')
[ "$(identify -format '%wx%h' "$RUN_DIR/$saved")" = "$size" ] ||
  fail "the screenshot is $(identify -format '%wx%h' "$RUN_DIR/$saved"), the window $size"
# The same still view as on screen: swapped red and blue, or colours left linear, would differ
# almost everywhere.
differing=$(compare -metric AE -fuzz 6% "$RUN_DIR/$saved" "$WORK_DIR/screen.png" null: 2>&1 || true)
echo "screenshot $saved: ${differing%% *} pixels differ from the screen"
awk -v p="${differing%% *}" 'BEGIN { exit !(p < 640 * 360 / 50) }' ||
  fail "the screenshot differs from the screen in ${differing%% *} pixels"

# A file where the directory should be: a warning, and the program goes on.
rm -rf "$RUN_DIR/screenshots"
echo "in the way" >"$RUN_DIR/screenshots"
tap_key F12
sleep 1
wait_for_frames 2 120
quit_app
[ "$APP_STATUS" = 0 ] || fail "exit code $APP_STATUS"
[ -z "$(validation_messages)" ] || fail "the validation layer reported messages"
[ "$(app_errors | wc -l)" = 1 ] || fail "expected one warning on standard error"
app_errors | grep -q '^Warning: no screenshot: .*screenshots' ||
  fail "the warning does not name the screenshot directory"
[ "$(grep -c '^Screenshot saved: ' "$APP_OUT")" = 1 ] || fail "a second screenshot was reported"
echo "PASS"

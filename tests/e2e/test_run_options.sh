#!/usr/bin/env bash
# The run options: a window of a chosen size whose frames have that size and which survives a
# resize under the validation layer with synchronization checks; every present mode, and a
# warning where the surface lacks one; a GPU switch that matches nothing; a frame log of a run
# that stops by itself.
source "$(dirname "$0")/lib.sh"
use_private_display 1024x768
validation_env

# The newest screenshot's size, after asking for one with F12.
screenshot_size() {
  local before
  before=$(grep -c '^Screenshot saved: ' "$APP_OUT" || true)
  tap_key F12
  local waited=0
  while [ "$(grep -c '^Screenshot saved: ' "$APP_OUT" || true)" -le "${before:-0}" ]; do
    kill -0 "$APP_PID" 2>/dev/null || fail "the program ended while saving a screenshot"
    sleep 0.5
    waited=$((waited + 1))
    [ "$waited" -lt 240 ] || fail "no screenshot within 120 s"
  done
  identify -format '%wx%h' "$RUN_DIR/$(sed -n 's/^Screenshot saved: //p' "$APP_OUT" | tail -n 1)"
}

# A window: frames of its size, then of the size it is given.
RUN_DIR=$(copy_stage)
start_app_via env SOLVENNE_VALIDATION=1 SOLVENNE_WINDOW=800x600 "$STAGE_DIR/solvenne"
wait_for_frames 1 120
window=$(app_window)
[ "$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: *//p')" = 800x600 ] ||
  fail "the window is not 800x600"
size=$(screenshot_size)
[ "$size" = 800x600 ] || fail "window 800x600: frames of $size"
xdotool windowsize "$window" 640 400
sleep 1
wait_for_frames 2 120
size=$(screenshot_size)
[ "$size" = 640x400 ] || fail "window resized to 640x400: frames of $size"
quit_app
[ "$APP_STATUS" = 0 ] || fail "window: exit code $APP_STATUS"
[ -z "$(validation_messages)" ] || fail "window: the validation layer reported: $(validation_messages | head -n 3)"
[ -z "$(app_errors)" ] || fail "window: unexpected output on standard error: $(app_errors | head -n 3)"
echo "ok: a window of 800x600 gives frames of 800x600, and of 640x400 once resized"
unset RUN_DIR

# run_stopped NAME EXPECTED_STATUS VARIABLE=VALUE...: a run that ends by itself.
run_stopped() {
  local name=$1 expected=$2
  shift 2
  start_app_via "$@"
  wait_app 180
  [ "$APP_STATUS" = "$expected" ] || fail "$name: exit code $APP_STATUS, expected $expected"
  [ -z "$(validation_messages)" ] || fail "$name: the validation layer reported messages"
}

for mode in fifo fifo-relaxed mailbox immediate; do
  run_stopped "present mode $mode" 0 env SOLVENNE_PRESENT_MODE=$mode SOLVENNE_STOP_AFTER=3 \
    "$STAGE_DIR/solvenne"
  [ -z "$(app_errors)" ] || fail "present mode $mode: unexpected output: $(app_errors | head -n 3)"
  echo "ok: present mode $mode"
done
run_stopped "mailbox on a FIFO-only surface" 0 "$SIMULATED_DEVICE" fifo \
  env SOLVENNE_PRESENT_MODE=mailbox SOLVENNE_STOP_AFTER=3 "$STAGE_DIR/solvenne"
[ "$(app_errors)" = "Warning: the window surface does not offer SOLVENNE_PRESENT_MODE=mailbox; presenting with fifo instead" ] ||
  fail "mailbox on a FIFO-only surface: expected one warning, got: $(app_errors)"
echo "ok: mailbox on a FIFO-only surface warns once and presents with fifo"

for gpu in 7 no-such-device; do
  run_stopped "SOLVENNE_GPU=$gpu" 1 env SOLVENNE_GPU=$gpu "$STAGE_DIR/solvenne"
  [ "$(app_errors | wc -l)" = 1 ] || fail "SOLVENNE_GPU=$gpu: expected one line, got: $(app_errors)"
  app_errors | grep -qxF "SOLVENNE_GPU=\"$gpu\" matches no device; the devices are 0: $(sed -n 2p "$APP_OUT" | sed 's/^0: //')" ||
    fail "SOLVENNE_GPU=$gpu: the message does not list the devices: $(app_errors)"
  echo "ok: SOLVENNE_GPU=$gpu: $(app_errors)"
done

# A frame log: the header and one row per presented frame, numbered from 1, times rising.
log="$WORK_DIR/frames.csv"
run_stopped "frame log" 0 env SOLVENNE_FRAME_LOG="$log" SOLVENNE_STOP_AFTER=12 "$STAGE_DIR/solvenne"
[ "$(head -n 1 "$log")" = "frame,seconds,cpu_ms" ] || fail "frame log: header $(head -n 1 "$log")"
awk -F, 'NR == 1 { next } $1 != NR - 1 || $2 + 0 < last || $3 + 0 <= 0 || NF != 3 { exit 1 }
  { last = $2 + 0 } END { exit NR != 13 }' "$log" ||
  fail "frame log: not 12 rows of rising frames: $(cat "$log")"
echo "ok: a run stopped after 12 frames logged 12 rows"
echo "PASS"

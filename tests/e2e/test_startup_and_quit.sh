#!/usr/bin/env bash
# The program lists the GPUs, selects the software rasteriser, draws frames and quits on Escape.
source "$(dirname "$0")/lib.sh"

start_app
wait_for_output '^Selected: ' 120
wait_for_frames 2
quit_app
[ "$APP_STATUS" = 0 ] || fail "exit code $APP_STATUS after Escape"

head -n 1 "$APP_OUT" | grep -qx 'Available Devices:' || fail "first line is not 'Available Devices:'"
grep -qE '^llvmpipe \(' "$APP_OUT" || fail "the device list lacks llvmpipe"
grep -qE '^Selected: llvmpipe \(' "$APP_OUT" || fail "llvmpipe is not selected"
grep -qE '^FPS: [0-9]+$' "$APP_OUT" || fail "no 'FPS: ' lines"
[ -z "$(app_errors)" ] || fail "unexpected output on standard error"
echo "PASS"

#!/usr/bin/env bash
# Pictures taken along the camera path are neither blank nor flat and change as the camera
# moves.
source "$(dirname "$0")/lib.sh"

start_app
wait_for_frames 2 180
previous=""
for shot in 1 2 3; do
  picture="$WORK_DIR/path$shot.png"
  screenshot "$picture"
  spread=$(picture_spread "$picture")
  awk -v s="$spread" 'BEGIN { exit !(s > 4) }' || fail "picture $shot is flat (spread $spread)"
  if [ -n "$previous" ]; then
    changed=$(picture_difference "$previous" "$picture")
    awk -v c="$changed" 'BEGIN { exit !(c > 2) }' ||
      fail "picture $shot did not change as the camera moved ($changed% of pixels)"
  fi
  previous=$picture
  sleep 4
done
quit_app
[ "$APP_STATUS" = 0 ] || fail "exit code $APP_STATUS"
[ -z "$(app_errors)" ] || fail "unexpected output on standard error"
echo "PASS"

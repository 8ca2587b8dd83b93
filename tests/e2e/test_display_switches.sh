#!/usr/bin/env bash
# In free flight the view holds still; the display switches change the picture where they
# should and restore it when switched back.
source "$(dirname "$0")/lib.sh"

# Frames are slow on the software rasteriser: wait for frames, not for a fixed time, so the
# picture on screen was drawn after the last key.
settle() {
  sleep 1
  wait_for_frames 3 120
}

start_app
wait_for_frames 2 180
tap_key F1 # free flight: the view holds still
tap_key F4 # particles hidden and frozen, so only the switches change the picture
settle
screenshot "$WORK_DIR/base.png"
settle
screenshot "$WORK_DIR/base2.png"
noise=$(picture_difference "$WORK_DIR/base.png" "$WORK_DIR/base2.png")

# Free flight starts level: sky across the top of the picture, sand across the bottom.
band() {
  convert "$WORK_DIR/base2.png" -crop "1280x72+0+$1" -format '%[fx:mean.r] %[fx:mean.b]' info:
}
read -r topRed topBlue <<<"$(band 0)"
read -r bottomRed bottomBlue <<<"$(band 648)"
echo "top band red $topRed blue $topBlue; bottom band red $bottomRed blue $bottomBlue"
awk -v r="$topRed" -v b="$topBlue" 'BEGIN { exit !(b > r + 0.1) }' || fail "no sky at the top"
awk -v r="$bottomRed" -v b="$bottomBlue" 'BEGIN { exit !(r > b + 0.1) }' ||
  fail "no sand at the bottom"

check_toggle() {
  local key=$1 name=$2 minimum=$3
  tap_key "$key"
  settle
  screenshot "$WORK_DIR/$name-on.png"
  tap_key "$key"
  settle
  screenshot "$WORK_DIR/$name-off.png"
  local changed restored
  changed=$(picture_difference "$WORK_DIR/base2.png" "$WORK_DIR/$name-on.png")
  restored=$(picture_difference "$WORK_DIR/base2.png" "$WORK_DIR/$name-off.png")
  echo "$name: changed $changed%, after switching back $restored%, still picture $noise%"
  awk -v c="$changed" -v n="$noise" -v m="$minimum" 'BEGIN { exit !(c > m && c > 3 * n) }' ||
    fail "$key did not change the picture ($changed%)"
  awk -v r="$restored" -v c="$changed" -v n="$noise" 'BEGIN { exit !(r < c / 3 || r <= 2 * n) }' ||
    fail "$key pressed twice did not restore the picture ($restored%)"
}

check_toggle F3 shadows 0.3
check_toggle F5 shading 2
check_toggle F2 wireframe 1

tap_key F4 # particles back on
settle
quit_app
[ "$APP_STATUS" = 0 ] || fail "exit code $APP_STATUS"
[ -z "$(app_errors)" ] || fail "unexpected output on standard error"
echo "PASS"

#!/usr/bin/env bash
# Soak: the real program for a few minutes under the validation layer with synchronization
# validation, driven through free flight, the mouse, every switch and the speed keys, with a
# window resize that puts the swapchain out of date and back. Passes with no validation message,
# resident memory that stays flat, pictures at both sizes, frames throughout and exit code 0.
# Written for the software driver's low frame rates: nothing depends on how many frames a step
# takes, only that frames keep coming.
#   SOAK_SECONDS  length of the driving phase (default 120)
source "$(dirname "$0")/lib.sh"

soak_seconds=${SOAK_SECONDS:-120}
# Growth allowed between the early and the late sample: whichever is larger.
rss_slack_percent=10
rss_slack_kb=$((30 * 1024))

rss_kb() {
  awk '/^VmRSS:/ { print $2 }' "/proc/$APP_PID/status"
}

fps_lines() {
  grep -c '^FPS: ' "$APP_OUT" 2>/dev/null || true
}

window_size() {
  xdotool getwindowgeometry "$1" | sed -n 's/^ *Geometry: *//p'
}

# Resizes the program's window and waits until the X server reports the new size.
resize_window() {
  local window=$1 width=$2 height=$3 tries
  xdotool windowsize "$window" "$width" "$height"
  for tries in $(seq 1 50); do
    [ "$(window_size "$window")" = "${width}x${height}" ] && return 0
    sleep 0.2
  done
  fail "the window did not become ${width}x${height} (it is $(window_size "$window"))"
}

# A picture of the window alone: it must have the window's size and show a scene, not a flat
# colour.
expect_picture() {
  local window=$1 size=$2 name=$3
  local picture="$WORK_DIR/$name.png"
  import -window "$window" "$picture"
  local shot
  shot=$(identify -format '%wx%h' "$picture")
  [ "$shot" = "$size" ] || fail "$name: the picture is $shot, expected $size"
  local spread
  spread=$(picture_spread "$picture")
  awk -v s="$spread" 'BEGIN { exit !(s > 4) }' || fail "$name: the picture is flat (spread $spread)"
  echo "soak: $name: $size, spread $spread"
}

hold_key() {
  xdotool keydown "$1"
  sleep "$2"
  xdotool keyup "$1"
}

# One round of everything a user can do, in about ten seconds of wall time.
drive_round() {
  focus_app
  tap_key F1 # free flight
  local key
  for key in w a s d q e; do
    hold_key "$key" 0.6
  done
  xdotool mousemove_relative -- 60 15
  sleep 0.3
  xdotool mousemove_relative -- -45 -25
  for key in comma period period comma; do
    tap_key "$key"
  done
  for key in F2 F3 F4 F5 F2 F3 F4 F5; do
    tap_key "$key"
  done
  tap_key F1 # back on the path
}

validation_env
start_app
# The first frames compile every pipeline on the software driver.
wait_for_frames 2 480
window=$(app_window)
[ -n "$window" ] || fail "no Solvenne window"
full_size=$(window_size "$window")
expect_picture "$window" "$full_size" "start"

# Warm-up: every switch and key once, so that what the first use allocates is in the early
# sample.
drive_round
wait_for_frames 1 240
early_rss=$(rss_kb)
early_frames=$(fps_lines)
echo "soak: resident memory after warm-up: $((early_rss / 1024)) MB"

soak_start=$SECONDS
resized=0
rounds=0
while [ $((SECONDS - soak_start)) -lt "$soak_seconds" ]; do
  drive_round
  rounds=$((rounds + 1))
  if [ "$resized" -eq 0 ] && [ $((SECONDS - soak_start)) -ge $((soak_seconds / 3)) ]; then
    # A new window size makes presentation report out of date: the swapchain is re-created at
    # the new size and drawing goes on.
    resize_window "$window" 900 600
    wait_for_frames 2 240
    expect_picture "$window" "900x600" "resized"
    resize_window "$window" "${full_size%x*}" "${full_size#*x}"
    wait_for_frames 2 240
    expect_picture "$window" "$full_size" "restored"
    resized=1
  fi
  kill -0 "$APP_PID" 2>/dev/null || fail "the program ended during the soak"
done
[ "$resized" -eq 1 ] || fail "the soak ended before the resize (SOAK_SECONDS=$soak_seconds)"

wait_for_frames 1 240
late_rss=$(rss_kb)
late_frames=$(fps_lines)
echo "soak: $rounds rounds in $((SECONDS - soak_start)) s, $((late_frames - early_frames)) FPS lines"
echo "soak: resident memory at the end: $((late_rss / 1024)) MB (early $((early_rss / 1024)) MB)"
growth=$((late_rss - early_rss))
allowed=$((early_rss * rss_slack_percent / 100))
[ "$allowed" -ge "$rss_slack_kb" ] || allowed=$rss_slack_kb
[ "$growth" -le "$allowed" ] ||
  fail "resident memory grew by $((growth / 1024)) MB (allowed $((allowed / 1024)) MB)"
[ $((late_frames - early_frames)) -ge 10 ] ||
  fail "only $((late_frames - early_frames)) FPS lines during the soak"

quit_app
[ "$APP_STATUS" = 0 ] || fail "exit code $APP_STATUS"
messages=$(validation_messages)
[ -z "$messages" ] || fail "validation messages: $(echo "$messages" | head -n 5)"
[ -z "$(app_errors)" ] || fail "unexpected output on standard error: $(app_errors | head -n 5)"
echo "PASS"

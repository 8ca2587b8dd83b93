#!/usr/bin/env bash
# A run through every switch, free flight and the speed keys under the validation layer with
# synchronization validation (also across submissions) stays silent.
source "$(dirname "$0")/lib.sh"

validation_env
start_app
wait_for_frames 2 240
for key in F2 F3 F4 F5 F1 comma period; do
  tap_key "$key"
  sleep 1
done
focus_app
xdotool keydown w
sleep 1
xdotool keyup w
xdotool mousemove_relative -- 40 10
sleep 1
for key in F1 F2 F3 F4 F5; do
  tap_key "$key"
  sleep 1
done
wait_for_frames 1 120
quit_app
[ "$APP_STATUS" = 0 ] || fail "exit code $APP_STATUS"
messages=$(validation_messages)
[ -z "$messages" ] || fail "validation messages: $(echo "$messages" | head -n 5)"
echo "PASS"

#!/usr/bin/env bash
# A start-and-quit run under the validation layer with synchronization validation reports
# nothing, so every object is destroyed and every frame is properly ordered.
source "$(dirname "$0")/lib.sh"

validation_env
start_app
wait_for_frames 2 180
quit_app
[ "$APP_STATUS" = 0 ] || fail "exit code $APP_STATUS"
messages=$(validation_messages)
[ -z "$messages" ] || fail "validation messages: $(echo "$messages" | head -n 5)"
echo "PASS"

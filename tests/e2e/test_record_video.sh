#!/usr/bin/env bash
# scripts/record-video.sh: the first two seconds of the flight at 320x180 become an H.264 video
# of 60 frames at 30 fps whose frames 1 and 30 are the program's own captures of them, with no
# more than a few frames on disk at any time; a renderer that cannot start or fails part-way, or
# an encoder that fails, leaves no video, is named with its message, and the script ends with
# exit code 1.
source "$(dirname "$0")/lib.sh"

RECORD="$(cd "$(dirname "$0")/../.." && pwd)/scripts/record-video.sh"
SIZE=320x180
FRAMES=60
use_private_display "$SIZE"
export TMPDIR="$WORK_DIR/tmp"
mkdir -p "$TMPDIR" "$WORK_DIR/out"

# Runs the script; its exit code goes to RUN_STATUS, its output to APP_OUT and APP_ERR.
record() {
  RUN_STATUS=0
  env VIDEO_FRAMES=$FRAMES "$@" >"$APP_OUT" 2>"$APP_ERR" || RUN_STATUS=$?
}

# Nothing may be left beside the video or in the temporary directory.
expect_no_leftovers() {
  local name=$1 left
  left=$(find "$WORK_DIR/out" "$TMPDIR" -mindepth 1 ! -name clip.mp4)
  [ -z "$left" ] || fail "$name: left behind: $left"
}

# Normalised root-mean-square difference of two pictures (0 to 1).
rms_difference() {
  local result status=0
  result=$(compare -metric RMSE "$1" "$2" null: 2>&1) || status=$?
  [ "$status" -le 1 ] && [[ "$result" =~ \(([0-9.e+-]+)\) ]] ||
    fail "could not compare $1 with $2: $result"
  echo "${BASH_REMATCH[1]}"
}

# A clip of the first frames.
clip="$WORK_DIR/out/clip.mp4"
record STAGE_DIR="$STAGE_DIR" "$RECORD" "$clip" "$SIZE"
[ "$RUN_STATUS" = 0 ] || fail "clip: exit code $RUN_STATUS"
[ -f "$clip" ] || fail "clip: no $clip"
grep -qF "frame $FRAMES/$FRAMES, elapsed " "$APP_ERR" || fail "clip: no progress up to the last frame"
grep -qE "peak disk use [0-9.]+ MB" "$APP_OUT" || fail "clip: the peak disk use was not reported"
expect_no_leftovers clip
peak_mb=$(sed -nE 's/.*peak disk use ([0-9.]+) MB.*/\1/p' "$APP_OUT")
probe=$(ffprobe -v error -select_streams v:0 -count_frames -of default=noprint_wrappers=1 \
  -show_entries stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames "$clip")
for expected in codec_name=h264 pix_fmt=yuv420p width=320 height=180 r_frame_rate=30/1 \
  nb_read_frames=$FRAMES; do
  grep -qxF "$expected" <<<"$probe" || fail "clip: expected $expected, ffprobe says: $probe"
done
echo "ok: clip ($(tr '\n' ' ' <<<"$probe"))"

# Its frames 1 and 30 are the pictures the program saves itself in a capture run.
MIDDLE=$((FRAMES / 2))
mkdir -p "$WORK_DIR/reference" "$WORK_DIR/decoded"
(cd "$STAGE_DIR" && exec env SOLVENNE_CAPTURE_FRAMES=1,$MIDDLE \
  SOLVENNE_CAPTURE_DIR="$WORK_DIR/reference" "$STAGE_DIR/solvenne" >"$APP_OUT" 2>"$APP_ERR") &
APP_PID=$!
wait_app 120
[ "$APP_STATUS" = 0 ] || fail "reference capture: exit code $APP_STATUS"
ffmpeg -v error -i "$clip" -vf "select=eq(n\\,0)+eq(n\\,$((MIDDLE - 1)))" -fps_mode passthrough \
  "$WORK_DIR/decoded/%d.png" || fail "the clip's frames could not be decoded"
first="$WORK_DIR/reference/frame-000001.png"
middle="$WORK_DIR/reference/frame-$(printf '%06d' "$MIDDLE").png"
same_first=$(rms_difference "$WORK_DIR/decoded/1.png" "$first")
same_middle=$(rms_difference "$WORK_DIR/decoded/2.png" "$middle")
crossed=$(rms_difference "$WORK_DIR/decoded/1.png" "$middle")
# The encoder's loss stays well below the change over a second of flight.
awk -v a="$same_first" -v b="$same_middle" -v c="$crossed" \
  'BEGIN { exit !(a < 0.03 && b < 0.03 && c > 2 * a && c > 2 * b) }' ||
  fail "decoded frames 1 and $MIDDLE differ from the captures by $same_first and $same_middle," \
    "frame 1 from capture $MIDDLE by $crossed"
echo "ok: frames match the captures ($same_first, $same_middle; across $crossed)"

# Frames go as soon as the encoder has them: at no time were there more than a few on disk.
frame_kb=$(du -k "$middle" | cut -f1)
clip_kb=$(du -k "$clip" | cut -f1)
awk -v p="$peak_mb" -v f="$frame_kb" -v c="$clip_kb" 'BEGIN { exit !(p * 1024 < 5 * f + c) }' ||
  fail "peak disk use $peak_mb MB: more than 5 frames of $frame_kb kB and the clip of $clip_kb kB"
echo "ok: peak disk use $peak_mb MB (a frame is $frame_kb kB, the clip $clip_kb kB)"

# Failures: each leaves no video, says which program failed and shows that program's message.
expect_failure() {
  local name=$1 who=$2 message=$3
  shift 3
  rm -f "$clip"
  record "$@" "$RECORD" "$clip" "$SIZE"
  [ "$RUN_STATUS" = 1 ] || fail "$name: exit code $RUN_STATUS, expected 1"
  grep -q "FAILED: the $who" "$APP_ERR" || fail "$name: the $who was not named"
  grep -qF "$message" "$APP_ERR" || fail "$name: the message '$message' was not shown"
  [ ! -e "$clip" ] || fail "$name: a video was left"
  expect_no_leftovers "$name"
  echo "ok: $name"
}

# A renderer that cannot start: a run directory without one of its shaders.
no_shader=$(copy_stage)
ln -s "$STAGE_DIR/solvenne" "$no_shader/solvenne"
rm "$no_shader/shaders/standard.frag.spv"
expect_failure "missing shader" renderer "failed to open file!" STAGE_DIR="$no_shader"

# A renderer that fails part-way, after the encoder has had frames: the device is lost after 10
# images (the run directory's program is a wrapper that runs the real one on a simulated device).
lost=$WORK_DIR/lost-device
mkdir -p "$lost"
for data in shaders textures main_scene; do
  ln -s "$STAGE_DIR/$data" "$lost/$data"
done
printf '#!/bin/sh\nexec env SOLVENNE_SIMULATED_FRAME=10 "%s" lost-device "%s"\n' \
  "$SIMULATED_DEVICE" "$STAGE_DIR/solvenne" >"$lost/solvenne"
chmod +x "$lost/solvenne"
expect_failure "device lost" renderer "the graphics device was lost" STAGE_DIR="$lost"
grep -qE "after [1-9] of $FRAMES frames" "$APP_ERR" ||
  fail "device lost: the renderer did not fail part-way: $(grep FAILED "$APP_ERR")"

# An encoder that fails at once.
mkdir -p "$WORK_DIR/bin"
printf '#!/bin/sh\necho "no encoder here" >&2\nexit 1\n' >"$WORK_DIR/bin/ffmpeg"
chmod +x "$WORK_DIR/bin/ffmpeg"
expect_failure "broken encoder" encoder "no encoder here" STAGE_DIR="$STAGE_DIR" \
  PATH="$WORK_DIR/bin:$PATH"
echo "PASS"

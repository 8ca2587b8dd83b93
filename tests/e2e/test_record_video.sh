#!/usr/bin/env bash
# scripts/record-video.sh, with no display at all: the first two seconds of the flight at 320x180
# become an H.264 video of 60 frames at 30 fps whose frames 1 and 30 are the program's own
# captures of them, with no frame ever on disk; the same frames rendered as two ranges at once
# (--jobs 2) and joined decode to exactly the same frames at the same times. A renderer that
# cannot start, fails part-way or stops producing frames, or an encoder that fails or writes a
# short part, leaves no video, is named with its message, and the script ends with exit code 1;
# a part that starts late runs through its earlier frames longer than the time-out allows
# between frames, and succeeds. An output directory that takes no files is a wrong argument
# (exit code 2). Nothing is left behind in any case.
#
# The cases run one at a time, each as a test of its own: test_record_video.sh STAGE CASE, with
# CASE one of: jobs, argument, missing-shader, renderer-part-way, renderer-stall, encoder-fails,
# encoder-stall.
source "$(dirname "$0")/lib.sh"
CASE=${2:-}

RECORD="$(cd "$(dirname "$0")/../.." && pwd)/scripts/record-video.sh"
SIZE=320x180
FRAMES=60
unset DISPLAY WAYLAND_DISPLAY
export TMPDIR="$WORK_DIR/tmp"
mkdir -p "$TMPDIR" "$WORK_DIR/out"
# Lossless encoding: the decoded frames are the rendered ones in yuv420p, so the videos of one
# and of two jobs must decode to identical frames.
export VIDEO_CRF=0

# Runs the script; its exit code goes to RUN_STATUS, its output to APP_OUT and APP_ERR.
record() {
  RUN_STATUS=0
  env "$@" >"$APP_OUT" 2>"$APP_ERR" || RUN_STATUS=$?
}

# Nothing may be left beside the videos or in the temporary directory.
expect_no_leftovers() {
  local name=$1 left
  left=$(find "$WORK_DIR/out" "$TMPDIR" -mindepth 1 ! -name '*.mp4')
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

case_argument() {
  # An output directory that takes no files (not even root may create one in /proc).
  record STAGE_DIR="$STAGE_DIR" "$RECORD" --frames 1-2 /proc/clip.mp4 "$SIZE"
  [ "$RUN_STATUS" = 2 ] || fail "unwritable directory: exit code $RUN_STATUS, expected 2"
  grep -qF "Cannot write in /proc" "$APP_ERR" || fail "unwritable directory: no message"
  expect_no_leftovers "unwritable directory"
  echo "ok: unwritable directory"

  # SOLVENNE_SCENE: a directory the renderer would not find, and one outside the stage directory,
  # which the hosts would not get, are refused before anything is drawn.
  local outside="$WORK_DIR/own-scene" name setting pattern
  mkdir -p "$outside/export"
  while IFS='|' read -r name setting pattern; do
    record STAGE_DIR="$STAGE_DIR" SOLVENNE_SCENE="$setting" "$RECORD" --hosts somewhere \
      --frames 1-2 "$WORK_DIR/out/scene.mp4" "$SIZE"
    [ "$RUN_STATUS" = 2 ] || fail "$name: exit code $RUN_STATUS, expected 2"
    grep -qF "$pattern" "$APP_ERR" || fail "$name: no '$pattern'"
    expect_no_leftovers "$name"
    echo "ok: $name"
  done <<CASES
a scene that is not a directory|no-such-scene|SOLVENNE_SCENE="no-such-scene" is not a directory
a scene outside the stage for hosts|$outside|lies outside $STAGE_DIR, and the hosts get only the stage directory
CASES
}

case_jobs() {
  # A clip of the first frames, in one job and in two.
  clip="$WORK_DIR/out/clip.mp4"
  split="$WORK_DIR/out/split.mp4"
  for jobs in 1 2; do
    video=$clip
    [ "$jobs" = 1 ] || video=$split
    record STAGE_DIR="$STAGE_DIR" "$RECORD" --jobs "$jobs" --frames "1-$FRAMES" "$video" "$SIZE"
    [ "$RUN_STATUS" = 0 ] || fail "$jobs job(s): exit code $RUN_STATUS"
    [ -f "$video" ] || fail "$jobs job(s): no $video"
    grep -qF "frame $FRAMES/$FRAMES, elapsed " "$APP_ERR" ||
      fail "$jobs job(s): no progress up to the last frame"
    grep -qE "peak disk use [0-9.]+ MB" "$APP_OUT" || fail "$jobs job(s): no peak disk use"
    [ "$jobs" != 1 ] || peak_mb=$(sed -nE 's/.*peak disk use ([0-9.]+) MB.*/\1/p' "$APP_OUT")
    expect_no_leftovers "$jobs job(s)"
    probe=$(ffprobe -v error -select_streams v:0 -count_frames -of default=noprint_wrappers=1 \
      -show_entries stream=codec_name,pix_fmt,width,height,r_frame_rate,avg_frame_rate,nb_read_frames \
      "$video")
    for expected in codec_name=h264 pix_fmt=yuv420p width=320 height=180 r_frame_rate=30/1 \
      avg_frame_rate=30/1 nb_read_frames=$FRAMES; do
      grep -qxF "$expected" <<<"$probe" || fail "$jobs job(s): expected $expected, ffprobe says: $probe"
    done
    echo "ok: $jobs job(s) ($(tr '\n' ' ' <<<"$probe"))"
  done
  # Each decoded frame with its time and checksum: a frame lost, doubled or shifted at the join
  # changes the list.
  ffmpeg -v error -i "$clip" -f framemd5 "$WORK_DIR/clip.md5" || fail "the clip could not be decoded"
  ffmpeg -v error -i "$split" -f framemd5 "$WORK_DIR/split.md5" || fail "the split could not be decoded"
  difference=$(diff "$WORK_DIR/clip.md5" "$WORK_DIR/split.md5" | head -n 4) ||
    fail "the frames of two jobs differ from those of one: $difference"
  echo "ok: two jobs decode to the frames of one"

  # Frames 1 and 30 of the clip are the pictures the program saves itself in a capture run.
  MIDDLE=$((FRAMES / 2))
  mkdir -p "$WORK_DIR/reference" "$WORK_DIR/decoded"
  (cd "$STAGE_DIR" && exec env SOLVENNE_HEADLESS=$SIZE SOLVENNE_CAPTURE_FRAMES=1,$MIDDLE \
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
  # The colour subsampling's loss stays well below the change over a second of flight.
  awk -v a="$same_first" -v b="$same_middle" -v c="$crossed" \
    'BEGIN { exit !(a < 0.03 && b < 0.03 && c > 2 * a && c > 2 * b) }' ||
    fail "decoded frames 1 and $MIDDLE differ from the captures by $same_first and $same_middle," \
      "frame 1 from capture $MIDDLE by $crossed"
  echo "ok: frames match the captures ($same_first, $same_middle; across $crossed)"

  # No frame went to disk: the one job's peak is its video alone, with a little room for the logs.
  clip_kb=$(du -k "$clip" | cut -f1)
  frame_kb=$((320 * 180 * 4 / 1024))
  awk -v p="$peak_mb" -v c="$clip_kb" 'BEGIN { exit !(p * 1024 < c + 64) }' ||
    fail "peak disk use $peak_mb MB: more than the clip of $clip_kb kB (a raw frame is $frame_kb kB)"
  echo "ok: peak disk use $peak_mb MB (the clip is $clip_kb kB)"
}

clip="$WORK_DIR/out/clip.mp4"

# Failures: each leaves no video, says which program failed and shows that program's message.
expect_failure() {
  local name=$1 who=$2 message=$3
  shift 3
  rm -f "$clip"
  record "$@" "$clip" "$SIZE"
  [ "$RUN_STATUS" = 1 ] || fail "$name: exit code $RUN_STATUS, expected 1"
  grep -q "FAILED: the $who" "$APP_ERR" || fail "$name: the $who was not named"
  grep -qF "$message" "$APP_ERR" || fail "$name: the message '$message' was not shown"
  [ ! -e "$clip" ] || fail "$name: a video was left"
  expect_no_leftovers "$name"
  echo "ok: $name"
}
# A run directory whose program is a script; the data are the stage directory's.
fake_stage() {
  local dir=$WORK_DIR/$1 data
  mkdir -p "$dir"
  for data in shaders textures main_scene; do
    ln -sfn "$STAGE_DIR/$data" "$dir/$data"
  done
  printf '#!/bin/bash\n%s\n' "$2" >"$dir/solvenne"
  chmod +x "$dir/solvenne"
  echo "$dir"
}

# A renderer that cannot start: a run directory without one of its shaders.
case_missing_shader() {
  no_shader=$(copy_stage)
  ln -s "$STAGE_DIR/solvenne" "$no_shader/solvenne"
  rm "$no_shader/shaders/standard.frag.spv"
  expect_failure "missing shader" renderer "failed to open file!" STAGE_DIR="$no_shader" \
    "$RECORD" --frames "1-$FRAMES"
}

# A renderer that fails part-way, in one of two jobs: its output is cut after 10 frames, so the
# real program finds its reader gone.
case_renderer_part_way() {
  cut=$(fake_stage cut "\"$STAGE_DIR/solvenne\" | head -c $((320 * 180 * 4 * 10)); exit \${PIPESTATUS[0]}")
  expect_failure "renderer fails part-way" renderer "went away (closed pipe)" STAGE_DIR="$cut" \
    "$RECORD" --jobs 2 --frames "1-$FRAMES"
  grep -qE "after [0-9]+ of $((FRAMES / 2)) frames \(frames (1-30|31-60)\)" "$APP_ERR" ||
    fail "renderer fails part-way: the frames were not named: $(grep FAILED "$APP_ERR")"
}

# A renderer that stops producing frames after its first: a failure after the time allowed, not
# a hang, and the stopped program does not outlive the script.
case_renderer_stall() {
  stalled=$(fake_stage stalled "echo \$\$ >\"$WORK_DIR/stalled.pid\"
  head -c $((320 * 180 * 4)) /dev/zero; echo 'Captured frame 1' >&2; exec sleep 300")
  started=$SECONDS
  expect_failure "renderer stalls" renderer "produced no frame for 3 s after 1 of $FRAMES" \
    STAGE_DIR="$stalled" VIDEO_FRAME_TIMEOUT=3 "$RECORD" --frames "1-$FRAMES"
  [ $((SECONDS - started)) -lt 30 ] || fail "renderer stalls: took $((SECONDS - started)) s"
  ! kill -0 "$(cat "$WORK_DIR/stalled.pid")" 2>/dev/null || fail "renderer stalls: still running"

  # A part from frame 2701 first runs through 2700 frames without drawing them (about 20 s on two
  # cores), which its lines show: progress, not a stall.
  rm -f "$clip"
  started=$SECONDS
  record STAGE_DIR="$STAGE_DIR" VIDEO_FRAME_TIMEOUT=10 "$RECORD" --frames 2701-2703 "$clip" "$SIZE"
  [ "$RUN_STATUS" = 0 ] || fail "late part: exit code $RUN_STATUS"
  expect_no_leftovers "late part"
  echo "ok: late part (frames 2701-2703 in $((SECONDS - started)) s, time-out 10 s)"
}

# Encoders that fail: one at once, one that takes every frame but encodes only the first five and
# exits with 0 (the check of the part finds it short).
stand_in_encoder() {
  mkdir -p "$WORK_DIR/bin"
  printf '#!/bin/bash\n%s\n' "$1" >"$WORK_DIR/bin/ffmpeg"
  chmod +x "$WORK_DIR/bin/ffmpeg"
}
case_encoder_fails() {
  stand_in_encoder 'echo "no encoder here" >&2; exit 1'
  expect_failure "broken encoder" encoder "no encoder here" STAGE_DIR="$STAGE_DIR" \
    PATH="$WORK_DIR/bin:$PATH" "$RECORD" --frames "1-$FRAMES"
  stand_in_encoder "head -c $((320 * 180 * 4 * 5)) | $(command -v ffmpeg) \"\$@\"; cat >/dev/null"
  expect_failure "short part" encoder "the encoder's part is wrong: ffprobe reads '320,180,5'" \
    STAGE_DIR="$STAGE_DIR" PATH="$WORK_DIR/bin:$PATH" "$RECORD" --frames 1-10
}

# An encoder that stops taking frames: the renderer waits on the full pipe, and the failure
# names the encoder, not the renderer, which does not outlive the script either.
case_encoder_stall() {
  mkdir -p "$WORK_DIR/bin"
  printf '#!/bin/sh\necho $$ >"%s"\nexec sleep 300\n' "$WORK_DIR/encoder.pid" >"$WORK_DIR/bin/ffmpeg"
  chmod +x "$WORK_DIR/bin/ffmpeg"
  expect_failure "encoder stalls" encoder "took no frame for 10 s after 0 of $FRAMES" \
    STAGE_DIR="$STAGE_DIR" VIDEO_FRAME_TIMEOUT=10 PATH="$WORK_DIR/bin:$PATH" "$RECORD" \
    --frames "1-$FRAMES"
  ! kill -0 "$(cat "$WORK_DIR/encoder.pid")" 2>/dev/null || fail "encoder stalls: still running"
}

case $CASE in
jobs | argument | missing-shader | renderer-part-way | renderer-stall | encoder-fails | encoder-stall)
  "case_${CASE//-/_}"
  ;;
*) fail "usage: $0 STAGE CASE (jobs, argument, missing-shader, renderer-part-way, renderer-stall, encoder-fails, encoder-stall)" ;;
esac
echo "PASS"

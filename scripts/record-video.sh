#!/usr/bin/env bash
# Renders one loop of the camera path at 30 frames per second and encodes it as a video:
#
#   scripts/record-video.sh OUT.mp4 [WxH]        (default size 1280x720)
#
# The program runs from a build's stage directory (STAGE_DIR, default build/stage of this
# repository) on a private virtual display of that size, saving every frame through
# SOLVENNE_CAPTURE_FRAMES, so the frames repeat exactly. Each frame goes to ffmpeg (H.264,
# yuv420p, 30 fps) as soon as the program has printed its "Captured PATH" line, and is deleted
# once handed over: only a few frames are on disk at any time, however long the video.
#
# The loop length comes from the camera file (main_scene/camera.json: last keyframe frame minus
# first). VIDEO_FRAMES=N renders only the first N frames; VIDEO_CRF sets the encoder's quality
# (default 20, lower is better and larger). Other SOLVENNE_* switches pass through to the
# program (SOLVENNE_CAPTURE_KEYS, for example, presses switch keys during the flight), except
# SOLVENNE_WINDOW and SOLVENNE_STOP_AFTER, which would change the size or end the run early.
#
# The video is written beside OUT under a temporary name and renamed when it is complete. A
# failure of the renderer or of the encoder leaves no OUT, says which one failed and exits with 1;
# a wrong argument exits with 2.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: $0 OUT.mp4 [WIDTHxHEIGHT]   (default 1280x720; STAGE_DIR, VIDEO_FRAMES, VIDEO_CRF)" >&2
  exit 2
}

[ $# -ge 1 ] && [ $# -le 2 ] && [ -n "$1" ] || usage
out=$1
size=${2:-1280x720}
if ! [[ "$size" =~ ^([1-9][0-9]{0,4})x([1-9][0-9]{0,4})$ ]]; then
  echo "The size must be WIDTHxHEIGHT, such as 1280x720, not '$size'." >&2
  exit 2
fi
width=${BASH_REMATCH[1]}
height=${BASH_REMATCH[2]}
# H.264 in yuv420p keeps one colour sample per 2x2 pixels.
if [ $((width % 2)) -ne 0 ] || [ $((height % 2)) -ne 0 ]; then
  echo "The size must have an even width and height for H.264 (yuv420p), not $size." >&2
  exit 2
fi

stage=${STAGE_DIR:-$root/build/stage}
if [ ! -x "$stage/solvenne" ]; then
  echo "No program in $stage (build first, or set STAGE_DIR to a build's stage directory)." >&2
  exit 2
fi
stage=$(cd "$stage" && pwd)
out_dir=$(dirname "$out")
if [ ! -d "$out_dir" ]; then
  echo "No directory $out_dir for $out." >&2
  exit 2
fi
for tool in ffmpeg Xvfb; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "$tool is not installed (./setup.sh test installs it)." >&2
    exit 2
  }
done

# One loop: the camera path runs from its first keyframe to its last at 30 frames per second and
# then starts over, so frames 1 to (last - first) show each pose of the loop once.
camera=$stage/main_scene/camera.json
keyframes=$(grep -oE '"frame"[[:space:]]*:[[:space:]]*[0-9]+' "$camera" 2>/dev/null |
  grep -oE '[0-9]+$' || true)
loop=$(awk 'NR == 1 { first = $1 } { last = $1 } END { if (NR >= 2) print last - first }' \
  <<<"$keyframes")
if ! [[ "$loop" =~ ^[1-9][0-9]*$ ]]; then
  echo "Cannot read the loop length from $camera (the keyframes' \"frame\" numbers)." >&2
  exit 2
fi
frames=${VIDEO_FRAMES:-$loop}
if ! [[ "$frames" =~ ^[1-9][0-9]{0,6}$ ]]; then
  echo "VIDEO_FRAMES must be a frame count from 1 to 9999999, not '$frames'." >&2
  exit 2
fi
crf=${VIDEO_CRF:-20}
if ! [[ "$crf" =~ ^[0-9]+$ ]] || [ "$crf" -gt 51 ]; then
  echo "VIDEO_CRF must be a number from 0 to 51, not '$crf'." >&2
  exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/solvenne-video.XXXXXX")
partial=$(mktemp "$out_dir/.$(basename "$out").partial.XXXXXX")
renderer_pid=""
encoder_pid=""
SOLVENNE_XVFB_PID=""
cleanup() {
  # A stopped encoder may still finish its file, so it is waited for before the file goes; what it
  # wrote is thrown away, so it need not finish.
  exec 3>&-
  if [ -n "$renderer_pid" ]; then
    kill "$renderer_pid" 2>/dev/null || true
    wait "$renderer_pid" 2>/dev/null || true
  fi
  if [ -n "$encoder_pid" ]; then
    kill -KILL "$encoder_pid" 2>/dev/null || true
    wait "$encoder_pid" 2>/dev/null || true
  fi
  if [ -n "$SOLVENNE_XVFB_PID" ]; then
    kill "$SOLVENNE_XVFB_PID" 2>/dev/null || true
    wait "$SOLVENNE_XVFB_PID" 2>/dev/null || true
  fi
  rm -rf "$work"
  rm -f "$partial"
}
trap cleanup EXIT
trap 'printf "\nInterrupted: no video written.\n" >&2; exit 130' INT TERM HUP

# Always a display of its own: the full-screen window then has exactly the requested size, and no
# window shows up on the user's screen. (Starting it sets an exit trap of its own.)
source "$root/scripts/xvfb.sh"
start_virtual_display "$size"
trap cleanup EXIT

# Progress, in place on one line. Times are in milliseconds.
now_ms() {
  local micro=${EPOCHREALTIME/[.,]/}
  echo $((10#$micro / 1000))
}
clock() {
  local seconds=$(($1 / 1000))
  printf '%d:%02d' $((seconds / 60)) $((seconds % 60))
}
progress() {
  local done=$1 now left="?"
  now=$(now_ms)
  # The rate from the first frame on: the program's start-up is not part of it.
  if [ "$done" -ge 2 ]; then
    left=$(clock $(((now - first_frame_ms) * (frames - done) / (done - 1))))
  fi
  printf '\rframe %d/%d, elapsed %s, left %s   ' "$done" "$frames" "$(clock $((now - start_ms)))" \
    "$left" >&2
}
megabytes() { awk -v k="$1" 'BEGIN { printf "%.2f MB", k / 1024 }'; }

# Kilobytes this run keeps on disk: the frames not yet handed over and the video so far.
disk_kb() {
  du -sk "$work" "$partial" 2>/dev/null | awk '{ sum += $1 } END { print sum + 0 }'
}

failed() {
  local what=$1 log=$2
  printf '\n' >&2
  echo "FAILED: $what" >&2
  if [ -s "$log" ]; then
    echo "--- $(basename "$log") (tail) ---" >&2
    tail -n 15 "$log" >&2
  fi
  exit 1
}

mkdir "$work/frames"
mkfifo "$work/renderer.out"
start_ms=$(now_ms)
first_frame_ms=$start_ms
peak_kb=0

exec 3> >(exec ffmpeg -nostdin -hide_banner -loglevel error -y \
  -f image2pipe -framerate 30 -c:v png -i - \
  -c:v libx264 -preset medium -crf "$crf" -pix_fmt yuv420p -r 30 -movflags +faststart \
  -f mp4 "$partial" >"$work/encoder.log" 2>&1)
encoder_pid=$!

(cd "$stage" && exec env -u SOLVENNE_WINDOW -u SOLVENNE_STOP_AFTER \
  SOLVENNE_CAPTURE_FRAMES="1-$frames" SOLVENNE_CAPTURE_DIR="$work/frames" \
  ./solvenne) >"$work/renderer.out" 2>"$work/renderer.err" &
renderer_pid=$!

progress 0
done_frames=0
encoder_broke=0
while IFS= read -r line; do
  printf '%s\n' "$line" >>"$work/renderer.log"
  case $line in
  "Captured "*) ;;
  *) continue ;;
  esac
  picture=${line#Captured }
  done_frames=$((done_frames + 1))
  [ "$done_frames" -gt 1 ] || first_frame_ms=$(now_ms)
  used_kb=$(disk_kb)
  [ "$used_kb" -le "$peak_kb" ] || peak_kb=$used_kb
  if ! cat "$picture" >&3 2>/dev/null; then
    encoder_broke=1
    break
  fi
  rm -f "$picture"
  progress "$done_frames"
done <"$work/renderer.out"

if [ "$encoder_broke" = 1 ]; then
  kill "$renderer_pid" 2>/dev/null || true
  wait "$renderer_pid" 2>/dev/null || true
  renderer_pid=""
  exec 3>&-
  wait "$encoder_pid" 2>/dev/null || true
  encoder_pid=""
  failed "the encoder (ffmpeg) stopped taking frames at frame $done_frames of $frames" \
    "$work/encoder.log"
fi

renderer_status=0
wait "$renderer_pid" || renderer_status=$?
renderer_pid=""
if [ "$renderer_status" -ne 0 ] || [ "$done_frames" -ne "$frames" ]; then
  exec 3>&-
  wait "$encoder_pid" 2>/dev/null || true
  encoder_pid=""
  cat "$work/renderer.err" >>"$work/renderer.log"
  what="the renderer (solvenne) exited with code $renderer_status"
  failed "$what after $done_frames of $frames frames" "$work/renderer.log"
fi

exec 3>&-
encoder_status=0
wait "$encoder_pid" || encoder_status=$?
encoder_pid=""
if [ "$encoder_status" -ne 0 ]; then
  failed "the encoder (ffmpeg) exited with code $encoder_status" "$work/encoder.log"
fi
# The finished video, its index moved to the front.
used_kb=$(disk_kb)
[ "$used_kb" -le "$peak_kb" ] || peak_kb=$used_kb

# mktemp made the file for its owner alone; the video gets the usual permissions.
chmod "$(printf '%o' $((0666 & ~0$(umask))))" "$partial"
mv -f "$partial" "$out"
printf '\n' >&2
echo "Wrote $out: $frames frames ($(awk -v f="$frames" 'BEGIN { printf "%.1f", f / 30 }') s at" \
  "30 fps), ${width}x${height}, $(megabytes "$(du -k "$out" | cut -f1)"), in" \
  "$(clock $(($(now_ms) - start_ms))); peak disk use $(megabytes "$peak_kb")"

#!/usr/bin/env bash
# Renders one loop of the camera path at 30 frames per second and encodes it as a video:
#
#   scripts/record-video.sh [--frames A-B] [--jobs N] [--hosts LIST] OUT.mp4 [WxH]
#
# The program runs headless (SOLVENNE_HEADLESS: no display, no Xvfb) from a build's stage
# directory (STAGE_DIR, default build/stage of this repository) at that size (default 1280x720),
# with a fixed frame clock (SOLVENNE_CAPTURE_FRAMES), so the frames repeat exactly. It writes each
# frame as raw RGBA to standard output (SOLVENNE_CAPTURE_FORMAT=raw), straight into ffmpeg (H.264,
# yuv420p, 30 fps): no frame is ever written to disk.
#
# --frames A-B renders frames A to B only (counted from 1; default: the whole loop, whose length
# comes from the camera file, main_scene/camera.json: last keyframe frame minus first).
# --jobs N splits the frames into N contiguous ranges, renders them at once through GNU parallel
# and joins the parts with ffmpeg's concat demuxer without encoding them again. A range that
# starts at frame S runs frames 1 to S-1 without drawing them (SOLVENNE_CAPTURE_FAST_FORWARD), so
# its frames are those of a whole run. --hosts LIST hands parallel its -S list (":" is this
# machine), one range at a time per host: each host needs this repository and its build at the
# same path, ffmpeg, and ssh without a password.
#
# VIDEO_CRF sets the encoder's quality (default 20, lower is better and larger); every part is
# encoded with the same settings. VIDEO_FRAME_TIMEOUT (default 120) is how many seconds a
# renderer may go without producing a frame before the run fails. Other SOLVENNE_* switches pass
# through to the program (SOLVENNE_CAPTURE_KEYS, for example, presses switch keys during the
# flight), except SOLVENNE_WINDOW and SOLVENNE_STOP_AFTER.
#
# The video is written beside OUT under a temporary name and renamed when it is complete. A
# failure of the renderer, the encoder or the join leaves no OUT, says which one failed (and in
# which frame range) and exits with 1; a wrong argument exits with 2, an interrupt with 130.
set -euo pipefail

self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
root=$(cd "$(dirname "$self")/.." && pwd)

# Every part and every single-job video: the same encoder settings, so parts join without a
# second encoding. The raw frames come in as RGBA of the given size at 30 fps. (It becomes the
# encoder process: its caller runs it in the background and keeps its process id.)
encode_frames() {
  local size=$1 crf=$2 file=$3
  exec ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f rawvideo -pix_fmt rgba -s "$size" -framerate 30 -i - \
    -c:v libx264 -preset medium -crf "$crf" -pix_fmt yuv420p -r 30 -movflags +faststart \
    -f mp4 "$file"
}

# One frame range, run by the main script or by parallel (on this machine or another):
#   record-video.sh --part STAGE WxH CRF TIMEOUT FIRST LAST FILE
# The renderer's frames go into the encoder through a pipe; each "Captured frame N" line goes to
# standard output, and a failure is reported on standard error as "FAILED: ..." with the end of
# the failed program's output, exit code 1. FILE is left only when the range is complete.
record_part() {
  local stage=$1 size=$2 crf=$3 timeout=$4 first=$5 last=$6
  local frames=$((last - first + 1)) range="frames $first-$last"
  local done_frames=0 failure="" renderer_ended=0 timed_out=0
  # What the exit trap needs (after this function has returned).
  part_file=$7 part_dir="" renderer_sub="" encoder_sub="" complete=0
  part_cleanup() {
    local name pid
    for name in renderer encoder; do
      pid=$(cat "$part_dir/$name.pid" 2>/dev/null || true)
      [ -z "$pid" ] || kill -KILL "$pid" 2>/dev/null || true
    done
    for pid in $renderer_sub $encoder_sub; do
      wait "$pid" 2>/dev/null || true
    done
    exec 4<&- 2>/dev/null || true
    [ -z "$part_dir" ] || rm -rf "$part_dir"
    [ "$complete" = 1 ] || rm -f "$part_file"
  }
  trap part_cleanup EXIT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  trap 'exit 141' PIPE
  part_dir=$(mktemp -d "${TMPDIR:-/tmp}/solvenne-video-part.XXXXXX")
  mkdir -p "$(dirname "$part_file")"
  mkfifo "$part_dir/frames" "$part_dir/events"

  # Both programs' ends are noted on the renderer's console stream in the order they happen:
  # the one that ended first with an error is the one that failed (an encoder that goes away
  # makes the renderer fail after it; a renderer that fails ends the encoder's input).
  run_encoder() {
    encode_frames "$size" "$crf" "$part_file" <"$part_dir/frames" >"$part_dir/encoder.log" 2>&1
  }
  run_renderer() {
    cd "$stage"
    exec env -u SOLVENNE_WINDOW -u SOLVENNE_STOP_AFTER -u SOLVENNE_CAPTURE_DIR \
      SOLVENNE_HEADLESS="$size" SOLVENNE_CAPTURE_FORMAT=raw \
      SOLVENNE_CAPTURE_FRAMES="$first-$last" SOLVENNE_CAPTURE_FAST_FORWARD=1 \
      ./solvenne </dev/null 2>&1 >"$part_dir/frames"
  }
  # Runs one of the two in the background, keeps its process id, and notes its end.
  run_noting_end() {
    local name=$1 status=0
    "run_$name" &
    echo $! >"$part_dir/$name.pid"
    wait $! || status=$?
    # Ended and reaped: its process id may belong to another process from now on.
    rm -f "$part_dir/$name.pid"
    echo "@@ended $name $status"
  }
  run_noting_end encoder >"$part_dir/events" &
  encoder_sub=$!
  run_noting_end renderer >"$part_dir/events" &
  renderer_sub=$!

  exec 4<"$part_dir/events"
  local deadline=$((${EPOCHREALTIME/[.,]/} / 1000 + timeout * 1000)) wait_ms wait_s line status
  while :; do
    if [ "$renderer_ended" = 0 ]; then
      wait_ms=$((deadline - ${EPOCHREALTIME/[.,]/} / 1000))
      if [ "$wait_ms" -le 0 ]; then
        timed_out=1
        break
      fi
      printf -v wait_s '%d.%03d' $((wait_ms / 1000)) $((wait_ms % 1000))
      status=0
      IFS= read -r -t "$wait_s" -u 4 line || status=$?
    else
      status=0
      IFS= read -r -u 4 line || status=$?
    fi
    [ "$status" -le 128 ] || continue # timed out: the deadline decides
    [ "$status" = 0 ] || break        # every program has ended
    case $line in
    "Captured frame "*)
      done_frames=$((done_frames + 1))
      deadline=$((${EPOCHREALTIME/[.,]/} / 1000 + timeout * 1000))
      printf '%s\n' "$line"
      ;;
    "@@ended "*)
      read -r _ who status <<<"$line"
      [ "$who" != renderer ] || renderer_ended=1
      if [ "$status" != 0 ] && [ -z "$failure" ]; then
        failure="$who $status"
      fi
      ;;
    *) printf '%s\n' "$line" >>"$part_dir/renderer.log" ;;
    esac
  done

  local what log
  if [ "$timed_out" = 1 ]; then
    what="the renderer (solvenne) produced no frame for $timeout s"
    log=renderer.log
  elif [ "${failure% *}" = encoder ]; then
    what="the encoder (ffmpeg) exited with code ${failure#* }"
    log=encoder.log
  elif [ -n "$failure" ]; then
    what="the renderer (solvenne) exited with code ${failure#* }"
    log=renderer.log
  elif [ "$done_frames" -ne "$frames" ]; then
    what="the renderer (solvenne) ended"
    log=renderer.log
  else
    complete=1
    return 0
  fi
  echo "FAILED: $what after $done_frames of $frames frames ($range)" >&2
  if [ -s "$part_dir/$log" ]; then
    echo "--- $log (tail) ---" >&2
    tail -n 15 "$part_dir/$log" >&2
  fi
  exit 1
}

if [ "${1:-}" = --part ]; then
  shift
  [ $# -eq 7 ] || {
    echo "usage: $0 --part STAGE WxH CRF TIMEOUT FIRST LAST FILE" >&2
    exit 2
  }
  record_part "$@"
  exit 0
fi

usage() {
  echo "usage: $0 [--frames A-B] [--jobs N] [--hosts LIST] OUT.mp4 [WIDTHxHEIGHT]" \
    "(default 1280x720; STAGE_DIR, VIDEO_CRF, VIDEO_FRAME_TIMEOUT)" >&2
  exit 2
}
argument_error() {
  echo "$*" >&2
  exit 2
}

range="" jobs=1 hosts=""
while [ $# -gt 0 ]; do
  case $1 in
  --frames | --jobs | --hosts)
    [ $# -ge 2 ] || usage
    case $1 in
    --frames) range=$2 ;;
    --jobs) jobs=$2 ;;
    --hosts) hosts=$2 ;;
    esac
    shift 2
    ;;
  --) shift && break ;;
  -*) usage ;;
  *) break ;;
  esac
done
[ $# -ge 1 ] && [ $# -le 2 ] && [ -n "$1" ] || usage
out=$1
size=${2:-1280x720}
if ! [[ "$size" =~ ^([1-9][0-9]{0,4})x([1-9][0-9]{0,4})$ ]]; then
  argument_error "The size must be WIDTHxHEIGHT, such as 1280x720, not '$size'."
fi
width=${BASH_REMATCH[1]}
height=${BASH_REMATCH[2]}
# H.264 in yuv420p keeps one colour sample per 2x2 pixels.
if [ $((width % 2)) -ne 0 ] || [ $((height % 2)) -ne 0 ]; then
  argument_error "The size must have an even width and height for H.264 (yuv420p), not $size."
fi
[[ "$jobs" =~ ^[1-9][0-9]{0,2}$ ]] || argument_error "--jobs must be a number from 1 to 999, not '$jobs'."
if [ -n "$range" ]; then
  [[ "$range" =~ ^([1-9][0-9]{0,6})-([1-9][0-9]{0,6})$ ]] && [ "${BASH_REMATCH[1]}" -le "${BASH_REMATCH[2]}" ] ||
    argument_error "--frames must be FIRST-LAST, frames from 1 to 9999999, first not after last, not '$range'."
fi

stage=${STAGE_DIR:-$root/build/stage}
if [ ! -x "$stage/solvenne" ]; then
  argument_error "No program in $stage (build first, or set STAGE_DIR to a build's stage directory)."
fi
stage=$(cd "$stage" && pwd)
out_dir=$(dirname "$out")
[ -d "$out_dir" ] || argument_error "No directory $out_dir for $out."
tools=(ffmpeg ffprobe)
[ "$jobs" = 1 ] && [ -z "$hosts" ] || tools+=(parallel)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null 2>&1 ||
    argument_error "$tool is not installed (./setup.sh test installs it)."
done

if [ -n "$range" ]; then
  first=${range%-*}
  last=${range#*-}
else
  # One loop: the camera path runs from its first keyframe to its last at 30 frames per second
  # and then starts over, so frames 1 to (last - first) show each pose of the loop once.
  camera=$stage/main_scene/camera.json
  keyframes=$(grep -oE '"frame"[[:space:]]*:[[:space:]]*[0-9]+' "$camera" 2>/dev/null |
    grep -oE '[0-9]+$' || true)
  loop=$(awk 'NR == 1 { first = $1 } { last = $1 } END { if (NR >= 2) print last - first }' \
    <<<"$keyframes")
  [[ "$loop" =~ ^[1-9][0-9]*$ ]] ||
    argument_error "Cannot read the loop length from $camera (the keyframes' \"frame\" numbers)."
  first=1
  last=$loop
fi
frames=$((last - first + 1))
[ "$jobs" -le "$frames" ] || jobs=$frames
crf=${VIDEO_CRF:-20}
if ! [[ "$crf" =~ ^[0-9]+$ ]] || [ "$crf" -gt 51 ]; then
  argument_error "VIDEO_CRF must be a number from 0 to 51, not '$crf'."
fi
timeout=${VIDEO_FRAME_TIMEOUT:-120}
[[ "$timeout" =~ ^[1-9][0-9]{0,5}$ ]] ||
  argument_error "VIDEO_FRAME_TIMEOUT must be a number of seconds from 1, not '$timeout'."

# Everything this run makes is removed on the way out unless it became OUT, so the trap comes
# before the first file.
work="" partial="" runner_pid=""
cleanup() {
  if [ -n "$runner_pid" ]; then
    kill "$runner_pid" 2>/dev/null || true
    wait "$runner_pid" 2>/dev/null || true
  fi
  [ -z "$work" ] || rm -rf "$work"
  [ -z "$partial" ] || rm -f "$partial"
}
trap cleanup EXIT
trap 'printf "\nInterrupted: no video written.\n" >&2; exit 130' INT TERM HUP

partial=$(mktemp "$out_dir/.$(basename "$out").partial.XXXXXX" 2>/dev/null) || {
  partial=""
  argument_error "Cannot write in $out_dir (for $out)."
}
work=$(mktemp -d "${TMPDIR:-/tmp}/solvenne-video.XXXXXX")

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

# Kilobytes this run keeps on disk: the parts and the video so far.
peak_kb=0
note_disk_use() {
  local used
  used=$(du -sk "$work" "$partial" 2>/dev/null | awk '{ sum += $1 } END { print sum + 0 }')
  [ "$used" -le "$peak_kb" ] || peak_kb=$used
}

# Ends the run: the failed program's own report (from the part that failed), else the given one.
failed() {
  local what=$1 log=$2
  printf '\n' >&2
  if grep -q '^FAILED: ' "$log" 2>/dev/null; then
    sed -n '/^FAILED: /,$p' "$log" | grep -v '^parallel: ' >&2
  else
    echo "FAILED: $what" >&2
    if [ -s "$log" ]; then
      echo "--- $(basename "$log") (tail) ---" >&2
      tail -n 15 "$log" >&2
    fi
  fi
  exit 1
}

# The ranges: N contiguous ones of nearly equal length, each encoded into a part of its own;
# one job encodes straight into the video.
mkfifo "$work/progress"
: >"$work/ranges"
range_first=$first
for ((part = 0; part < jobs; part++)); do
  length=$((frames / jobs + (part < frames % jobs ? 1 : 0)))
  if [ "$jobs" = 1 ]; then
    part_file=$partial
  else
    part_file=$work/parts/part-$((part + 1)).mp4
  fi
  printf '%d\t%d\t%s\n' "$range_first" $((range_first + length - 1)) "$part_file" >>"$work/ranges"
  range_first=$((range_first + length))
done

start_ms=$(now_ms)
first_frame_ms=$start_ms
part_args=("$stage" "$size" "$crf" "$timeout")
if [ "$jobs" = 1 ] && [ -z "$hosts" ]; then
  IFS=$'\t' read -r range_first range_last part_file <"$work/ranges"
  "$self" --part "${part_args[@]}" "$range_first" "$range_last" "$part_file" \
    >"$work/progress" 2>"$work/parts.log" &
else
  # Each job's lines come through as they are written; the first failure stops the others.
  parallel_args=(--jobs "$jobs" --halt now,fail=1 --line-buffer --colsep '\t' --quote)
  if [ -n "$hosts" ]; then
    # One range at a time per host; the part comes back to this machine, the switches go along.
    parallel_args=(--jobs 1 --sshlogin "$hosts" --return '{3}' --cleanup
      --halt now,fail=1 --line-buffer --colsep '\t' --quote)
    while IFS='=' read -r name _; do
      parallel_args+=(--env "$name")
    done < <(env | grep -E '^SOLVENNE_[A-Z0-9_]*=' || true)
  fi
  parallel "${parallel_args[@]}" --arg-file "$work/ranges" \
    "$self" --part "${part_args[@]}" '{1}' '{2}' '{3}' >"$work/progress" 2>"$work/parts.log" &
fi
runner_pid=$!

progress 0
done_frames=0
while IFS= read -r line; do
  case $line in
  "Captured frame "*) ;;
  *) continue ;;
  esac
  done_frames=$((done_frames + 1))
  [ "$done_frames" -gt 1 ] || first_frame_ms=$(now_ms)
  note_disk_use
  progress "$done_frames"
done <"$work/progress"

runner_status=0
wait "$runner_pid" || runner_status=$?
runner_pid=""
if [ "$runner_status" -ne 0 ] || [ "$done_frames" -ne "$frames" ]; then
  failed "the frame ranges' jobs exited with code $runner_status after $done_frames of $frames frames" \
    "$work/parts.log"
fi

if [ "$jobs" -gt 1 ]; then
  # The concat demuxer places each part after the ones before by the duration given here (its
  # frame count at 30 fps), not by the container's rounded duration, so the timestamps run on
  # evenly across the joins.
  while IFS=$'\t' read -r range_first range_last part_file; do
    printf "file '%s'\nduration %s\n" "${part_file//\'/\'\\\'\'}" \
      "$(awk -v n=$((range_last - range_first + 1)) 'BEGIN { printf "%.6f", n / 30 }')"
  done <"$work/ranges" >"$work/parts.txt"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f concat -safe 0 -i "$work/parts.txt" \
    -c copy -movflags +faststart -f mp4 "$partial" >"$work/join.log" 2>&1 ||
    failed "the join (ffmpeg concat) exited with code $?" "$work/join.log"
  note_disk_use
  rm -rf "$work/parts"
fi
joined=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries \
  stream=nb_read_packets -of csv=p=0 "$partial" 2>&1) || true
[ "$joined" = "$frames" ] ||
  failed "the video has '$joined' frames, not $frames" "$work/join.log"
note_disk_use

# mktemp made the file for its owner alone; the video gets the usual permissions.
chmod "$(printf '%o' $((0666 & ~0$(umask))))" "$partial"
mv -f "$partial" "$out"
partial=""
printf '\n' >&2
echo "Wrote $out: $frames frames ($(awk -v f="$frames" 'BEGIN { printf "%.1f", f / 30 }') s at" \
  "30 fps, frames $first-$last), ${width}x${height}, $(megabytes "$(du -k "$out" | cut -f1)")," \
  "in $(clock $(($(now_ms) - start_ms))) with $jobs job(s); peak disk use $(megabytes "$peak_kb")"

#!/usr/bin/env bash
# Renders one loop of the camera path at 30 frames per second and encodes it as a video:
#
#   scripts/record-video.sh [--frames A-B] [--jobs N] [--hosts LIST] [--chunk N] [--retries N]
#                           [--resume] OUT.mp4 [WxH]
#
# The program runs headless (SOLVENNE_HEADLESS: no display, no Xvfb) from a build's stage
# directory (STAGE_DIR, default build/stage of this repository) at that size (default 1280x720),
# with a fixed frame clock (SOLVENNE_CAPTURE_FRAMES), so the frames repeat exactly. It writes each
# frame as raw RGBA to standard output (SOLVENNE_CAPTURE_FORMAT=raw), straight into ffmpeg (H.264,
# yuv420p, 30 fps): no frame is ever written to disk.
#
# --frames A-B renders frames A to B only (counted from 1; default: the whole loop, whose length
# comes from the camera file, main_scene/camera.json: last keyframe frame minus first).
# --jobs N renders N parts at once through GNU parallel (per host with --hosts) and joins them
# with ffmpeg's concat demuxer without encoding them again. The frames are cut into parts of
# --chunk N frames (default: 60, or fewer so that every job has a part). A part that starts at
# frame S runs frames 1 to S-1 without drawing them (SOLVENNE_CAPTURE_FAST_FORWARD), so its
# frames are those of a whole run. --hosts LIST hands parallel its -S list (":" is this
# machine; ssh options come from the ssh configuration or PARALLEL_SSH): the stage directory and
# this script go to each host once, as one archive, and each part is unpacked and drawn in a
# directory of its own in the login directory there, removed afterwards; a host needs only
# ffmpeg, the program's run-time packages, perl and rsync, and ssh without a password.
# A part that fails (its host out of reach, its renderer killed or stalled, its file short) is
# drawn again on another host, up to --retries N tries in all (default 3 with --hosts, else 1);
# one that does not arrive whole (lost on its way back, or wrong when it arrives) costs a try as
# well and, once parallel has ended, is drawn again while it has tries left.
# Every part is checked with ffprobe (frame count and size) before it is kept. The kept parts
# wait in .OUT.mp4.parts/ beside OUT: a run that fails or is interrupted leaves them there, and
# --resume draws only the missing ones (parts of another frame range, size, CRF, switch set,
# encoder or build are not reused); a run that ends with the video removes them.
#
# VIDEO_CRF sets the encoder's quality (default 20, lower is better and larger); every part is
# encoded with the same settings. VIDEO_FRAME_TIMEOUT (default 120) is how many seconds a
# renderer may go without progress (from its start to its first frame, then from frame to frame;
# running through the frames before its range, it shows progress every 30 frames), or the encoder
# without taking a frame, before its part fails. Other SOLVENNE_* switches pass through to the
# program (SOLVENNE_CAPTURE_KEYS, for example, presses switch keys during the flight), except
# SOLVENNE_WINDOW and SOLVENNE_STOP_AFTER; with several parts, the switches of one machine or one
# process are left out too (see below). SOLVENNE_SCENE records that scene (its loop from its own
# camera file); with --hosts it must lie inside the stage directory, which is all a host gets.
#
# The video is written beside OUT under a temporary name and renamed when it is complete. A
# failure of the renderer, the encoder or the join leaves no OUT, says which one failed (and in
# which frame range, on which hosts) and exits with 1; a wrong argument exits with 2, an
# interrupt with 130.
set -euo pipefail

self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
root=$(cd "$(dirname "$self")/.." && pwd)
# Its figures (the loop length, sizes, durations) come from the scripts' figures script; only
# this machine runs it (a host draws parts with bash alone).
figures() { python3 "$root/scripts/figures.py" "$@"; }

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

# What is wrong with a part, or nothing when it holds the given number of frames of the given
# size (WxH): its stream as ffprobe reads it, without decoding it.
part_problem() {
  local file=$1 frames=$2 size=$3 probe
  probe=$(ffprobe -v error -select_streams v:0 -count_packets \
    -show_entries stream=width,height,nb_read_packets -of csv=p=0 "$file" 2>&1 | head -n 3) || true
  [ "$probe" = "${size/x/,},$frames" ] ||
    echo "ffprobe reads '${probe//$'\n'/ }' (width,height,frames), not ${size/x/,},$frames"
}

# One frame range, run by the main script or by parallel (on this machine or another):
#   record-video.sh --part STAGE WxH CRF TIMEOUT FIRST LAST FILE
# STAGE is a stage directory, or an archive of one (.tar) that is unpacked into a directory of
# this part's own in the working directory. The renderer's frames go into the encoder through a
# pipe; each "Captured frame N" line goes to standard output, and a failure is reported on
# standard error as "FAILED: ..." with the end of the failed program's output, exit code 1.
# FILE appears only when the range is complete and checked.
record_part() {
  local stage=$1 size=$2 crf=$3 timeout=$4 first=$5 last=$6
  local frames=$((last - first + 1)) range="frames $first-$last"
  local done_frames=0 failure="" timed_out=0 where=""
  # parallel names the host of a job that it sent elsewhere.
  [ "${PARALLEL_SSHLOGIN:-:}" = : ] || where=" on $PARALLEL_SSHLOGIN"
  # What the exit trap needs (after this function has returned): the programs not yet reported
  # ended (a reported one's process id may belong to another process by then).
  part_file=$7 part_dir="" renderer_pid="" encoder_pid="" watch_pid=""
  part_cleanup() {
    local pid
    for pid in $renderer_pid $encoder_pid $watch_pid; do
      kill -KILL "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    done
    [ -z "$part_dir" ] || rm -rf "$part_dir"
  }
  trap part_cleanup EXIT
  trap 'exit 130' INT
  trap 'exit 143' TERM
  trap 'exit 129' HUP
  trap 'exit 141' PIPE
  if [ -f "$stage" ]; then
    # Named after the part, whose name is the run's own there.
    part_dir=$(mktemp -d "$PWD/$(basename "${part_file%.mp4}").XXXXXX")
    mkdir "$part_dir/stage"
    tar -xf "$stage" -C "$part_dir/stage" 2>"$part_dir/tar.log" || {
      echo "FAILED: the stage archive could not be unpacked: $(tail -n 1 "$part_dir/tar.log")" \
        "($range)$where" >&2
      exit 1
    }
    stage=$part_dir/stage
  else
    part_dir=$(mktemp -d "${TMPDIR:-/tmp}/solvenne-video-part.XXXXXX")
  fi
  mkfifo "$part_dir/frames" "$part_dir/lines"

  # The encoder, the renderer, and the watch of the renderer's console lines run side by side;
  # bash's wait -n names each as it ends. The one that ended first with an error is the one that
  # failed (an encoder that goes away makes the renderer fail after it; a renderer that fails ends
  # the encoder's input).
  encode_frames "$size" "$crf" "$part_dir/part.mp4" <"$part_dir/frames" >"$part_dir/encoder.log" 2>&1 &
  encoder_pid=$!
  (
    exec 2>"$part_dir/lines" >"$part_dir/frames"
    cd "$stage"
    exec env -u SOLVENNE_WINDOW -u SOLVENNE_STOP_AFTER -u SOLVENNE_CAPTURE_DIR \
      SOLVENNE_HEADLESS="$size" SOLVENNE_CAPTURE_FORMAT=raw \
      SOLVENNE_CAPTURE_FRAMES="$first-$last" SOLVENNE_CAPTURE_FAST_FORWARD=1 \
      ./solvenne </dev/null
  ) &
  renderer_pid=$!
  # Passes each "Captured frame N" line on and keeps the others; ends with 124 when the renderer
  # goes $timeout s without progress, and with 0 when its output ends. Either way it leaves the
  # count of frames in "drawn". Progress is a frame, or a line "Fast-forwarded to frame N" that
  # the renderer prints every 30 frames it runs through before the range (which draws nothing);
  # the start-up (the device, the pipelines) counts towards the first deadline, so a renderer
  # that hangs there fails too.
  watch_lines() {
    local count=0 deadline wait_ms wait_s line status
    deadline=$((${EPOCHREALTIME/[.,]/} / 1000 + timeout * 1000))
    while :; do
      wait_ms=$((deadline - ${EPOCHREALTIME/[.,]/} / 1000))
      if [ "$wait_ms" -le 0 ]; then
        echo "$count" >"$part_dir/drawn"
        exit 124
      fi
      printf -v wait_s '%d.%03d' $((wait_ms / 1000)) $((wait_ms % 1000))
      status=0
      IFS= read -r -t "$wait_s" line || status=$?
      [ "$status" -le 128 ] || continue # timed out: the deadline decides
      [ "$status" = 0 ] || break        # the renderer has ended
      case $line in
      "Captured frame "*)
        count=$((count + 1))
        deadline=$((${EPOCHREALTIME/[.,]/} / 1000 + timeout * 1000))
        printf '%s\n' "$line"
        ;;
      "Fast-forwarded to frame "*)
        deadline=$((${EPOCHREALTIME/[.,]/} / 1000 + timeout * 1000))
        ;;
      *) printf '%s\n' "$line" >>"$part_dir/renderer.log" ;;
      esac
    done
    echo "$count" >"$part_dir/drawn"
    exit 0
  }
  watch_lines <"$part_dir/lines" &
  watch_pid=$!

  local who status
  while [ -n "$renderer_pid$encoder_pid$watch_pid" ]; do
    status=0
    who=""
    # shellcheck disable=SC2086 # the process ids not yet reported
    wait -n -p who $renderer_pid $encoder_pid $watch_pid || status=$?
    case $who in
    "") continue ;;
    "$watch_pid")
      watch_pid=""
      if [ "$status" = 124 ]; then
        timed_out=1
        break
      fi
      continue
      ;;
    "$renderer_pid") renderer_pid="" who=renderer ;;
    "$encoder_pid") encoder_pid="" who=encoder ;;
    esac
    [ "$status" = 0 ] || [ -n "$failure" ] || failure="$who $status"
  done
  done_frames=$(cat "$part_dir/drawn" 2>/dev/null || echo 0)

  local what log problem
  if [ "$timed_out" = 1 ]; then
    # A renderer held in a write to the full pipe waits for the encoder.
    if [ -n "$renderer_pid" ] && [[ "$(cat "/proc/$renderer_pid/wchan" 2>/dev/null)" == *pipe_write ]]; then
      what="the encoder (ffmpeg) took no frame for $timeout s"
      log=encoder.log
    else
      what="the renderer (solvenne) produced no frame for $timeout s"
      log=renderer.log
    fi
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
    problem=$(part_problem "$part_dir/part.mp4" "$frames" "$size")
    if [ -z "$problem" ]; then
      mkdir -p "$(dirname "$part_file")"
      mv -f "$part_dir/part.mp4" "$part_file"
      return 0
    fi
    what="the encoder's part is wrong: $problem"
    log=encoder.log
  fi
  echo "FAILED: $what after $done_frames of $frames frames ($range)$where" >&2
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
  echo "usage: $0 [--frames A-B] [--jobs N] [--hosts LIST] [--chunk N] [--retries N] [--resume]" \
    "OUT.mp4 [WIDTHxHEIGHT] (default 1280x720; STAGE_DIR, VIDEO_CRF, VIDEO_FRAME_TIMEOUT)" >&2
  exit 2
}
argument_error() {
  echo "$*" >&2
  exit 2
}

range="" jobs="" hosts="" chunk="" retries="" resume=0
while [ $# -gt 0 ]; do
  case $1 in
  --frames | --jobs | --hosts | --chunk | --retries)
    [ $# -ge 2 ] || usage
    case $1 in
    --frames) range=$2 ;;
    --jobs) jobs=$2 ;;
    --hosts) hosts=$2 ;;
    --chunk) chunk=$2 ;;
    --retries) retries=$2 ;;
    esac
    shift 2
    ;;
  --resume) resume=1 && shift ;;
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
[ -z "$jobs" ] || [[ "$jobs" =~ ^[1-9][0-9]{0,2}$ ]] ||
  argument_error "--jobs must be a number from 1 to 999, not '$jobs'."
[ -z "$chunk" ] || [[ "$chunk" =~ ^[1-9][0-9]{0,6}$ ]] ||
  argument_error "--chunk must be a number of frames from 1, not '$chunk'."
[ -z "$retries" ] || [[ "$retries" =~ ^[1-9][0-9]?$ ]] ||
  argument_error "--retries must be a number of tries from 1 to 99, not '$retries'."
if [ -n "$range" ]; then
  [[ "$range" =~ ^([1-9][0-9]{0,6})-([1-9][0-9]{0,6})$ ]] && [ "${BASH_REMATCH[1]}" -le "${BASH_REMATCH[2]}" ] ||
    argument_error "--frames must be FIRST-LAST, frames from 1 to 9999999, first not after last, not '$range'."
fi
# The jobs at once: --jobs on each host (1 where the list gives no N/ of its own), or here.
slots=${jobs:-1}
if [ -n "$hosts" ]; then
  slots=0
  IFS=',' read -r -a host_list <<<"$hosts"
  for host in "${host_list[@]}"; do
    [ -n "$host" ] || argument_error "--hosts must be a comma-separated list of hosts, not '$hosts'."
    if [[ "$host" =~ ^([0-9]+)/ ]]; then
      slots=$((slots + BASH_REMATCH[1]))
    else
      slots=$((slots + ${jobs:-1}))
    fi
  done
fi

stage=${STAGE_DIR:-$root/build/stage}
if [ ! -x "$stage/solvenne" ]; then
  argument_error "No program in $stage (build first, or set STAGE_DIR to a build's stage directory)."
fi
stage=$(cd "$stage" && pwd)
# SOLVENNE_SCENE is a directory the renderer finds from the stage directory, its working
# directory. One inside the stage travels to the hosts with it, as a path relative to it; one
# outside does not, and a run on hosts refuses it.
scene=$stage/main_scene
scene_outside=0
if [ -n "${SOLVENNE_SCENE+set}" ]; then
  scene=$(cd "$stage" && cd "$SOLVENNE_SCENE" 2>/dev/null && pwd) ||
    argument_error "SOLVENNE_SCENE=\"$SOLVENNE_SCENE\" is not a directory (seen from $stage)."
  if [[ "$scene/" == "$stage/"* ]]; then
    export SOLVENNE_SCENE=${scene#"$stage/"}
  else
    [ -z "$hosts" ] ||
      argument_error "SOLVENNE_SCENE=\"$SOLVENNE_SCENE\" lies outside $stage, and the hosts get only the stage directory: put the scene inside it."
    export SOLVENNE_SCENE=$scene
    scene_outside=1
  fi
fi
out_dir=$(dirname "$out")
[ -d "$out_dir" ] || argument_error "No directory $out_dir for $out."
out_dir=$(cd "$out_dir" && pwd)
out=$out_dir/$(basename "$out")
# One part, drawn straight into the video, unless there are several jobs, hosts, a part size or
# parts to take up again.
in_parts=0
[ "$slots" = 1 ] && [ -z "$hosts" ] && [ -z "$chunk" ] && [ "$resume" = 0 ] || in_parts=1
tools=(ffmpeg ffprobe python3)
[ "$in_parts" = 0 ] || tools+=(parallel)
[ -z "$hosts" ] || tools+=(rsync tar)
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
  # The scene's own camera path, or the default scene's where it has none (as the renderer does).
  camera=$scene/camera.json
  [ -f "$camera" ] || camera=$stage/main_scene/camera.json
  loop=$(figures loop-length "$camera") && [[ "$loop" =~ ^[1-9][0-9]*$ ]] ||
    argument_error "Cannot read the loop length from $camera (the keyframes' \"frame\" numbers)."
  first=1
  last=$loop
fi
frames=$((last - first + 1))
crf=${VIDEO_CRF:-20}
if ! [[ "$crf" =~ ^[0-9]+$ ]] || [ "$crf" -gt 51 ]; then
  argument_error "VIDEO_CRF must be a number from 0 to 51, not '$crf'."
fi
timeout=${VIDEO_FRAME_TIMEOUT:-120}
[[ "$timeout" =~ ^[1-9][0-9]{0,5}$ ]] ||
  argument_error "VIDEO_FRAME_TIMEOUT must be a number of seconds from 1, not '$timeout'."
if [ -z "$retries" ]; then
  # A host may drop off; on this machine a failure is the build's own and would fail again.
  retries=1
  [ -z "$hosts" ] || retries=3
fi
# A part of 60 frames costs a host under a minute at 1280x720 on the software driver; fewer
# frames per part when there would be fewer parts than jobs.
if [ -z "$chunk" ]; then
  chunk=$(((frames + slots - 1) / slots))
  [ "$chunk" -le 60 ] || chunk=60
fi

# Switches that belong to one process on one machine are not handed to several: each job
# would write the same frame log, watch shaders it never reloads, or name a GPU of this
# machine's list on a host whose list differs.
if [ "$in_parts" = 1 ]; then
  left_out=()
  for name in SOLVENNE_FRAME_LOG SOLVENNE_SHADER_RELOAD SOLVENNE_GPU SOLVENNE_GPU_TIMING \
    SOLVENNE_VALIDATION SOLVENNE_PRESENT_MODE SOLVENNE_RENDERDOC_FRAME SOLVENNE_RENDERDOC_DIR \
    $(compgen -e | grep -E '^SOLVENNE_SIMULATED_' || true); do
    if [ -n "${!name+set}" ]; then
      left_out+=("$name")
      unset "$name"
    fi
  done
  [ ${#left_out[@]} = 0 ] ||
    echo "Left out of the jobs (they belong to one process on one machine): ${left_out[*]}" >&2
fi
# The switches that reach the renderers, as they decide its frames.
switches=$(env | grep -E '^SOLVENNE_[A-Z0-9_]*=' | grep -vE '^SOLVENNE_(WINDOW|STOP_AFTER|CAPTURE_DIR)=' |
  LC_ALL=C sort || true)

# Everything this run makes is removed on the way out unless it became OUT or is a checked part
# kept for --resume, so the trap comes before the first file.
work="" partial="" runner_pid="" parts_dir="" finished=0 ship=""
cleanup() {
  if [ -n "$runner_pid" ]; then
    kill "$runner_pid" 2>/dev/null || true
    wait "$runner_pid" 2>/dev/null || true
  fi
  if [ "$finished" = 0 ] && [ -n "$parts_dir" ] && [ -d "$parts_dir" ]; then
    keep_parts
    local kept
    kept=$(find "$parts_dir" -name 'part-*.mp4' | wc -l)
    if [ "$kept" -gt 0 ]; then
      echo "Kept $kept of $parts checked parts in $parts_dir: --resume draws only the others." >&2
    else
      rm -rf "$parts_dir"
    fi
  fi
  # parallel removes what it sent to the hosts when it ends by itself; after an interrupt or a
  # failure, this run's files there go here (a host out of reach keeps them).
  if [ "$finished" = 0 ] && [ -n "$ship" ] && [ -e "$work/${ship}stage.tar" ]; then
    timeout 30 parallel --nonall --sshlogin "$hosts" "rm -rf ./${ship}*" >/dev/null 2>&1 || true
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
  # The rate from the first frame drawn in this run on: the program's start-up is not part of
  # it, nor are the frames of parts kept from an earlier run.
  if [ "$((done - kept_frames))" -ge 2 ]; then
    left=$(clock $(((now - first_frame_ms) * (frames - done) / (done - kept_frames - 1))))
  fi
  printf '\rframe %d/%d, elapsed %s, left %s   ' "$done" "$frames" "$(clock $((now - start_ms)))" \
    "$left" >&2
}

# Kilobytes this run keeps on disk: the parts, the archive for the hosts and the video so far.
peak_kb=0
note_disk_use() {
  local used
  used=$(du -sck "$work" "$partial" ${parts_dir:+"$parts_dir"} 2>/dev/null | tail -n 1 | cut -f1)
  [ "$used" -le "$peak_kb" ] || peak_kb=$used
}

# Ends the run: the failed program's own report (from the part that failed), else the given one.
failed() {
  local what=$1 log=$2
  printf '\n' >&2
  if grep -q '^FAILED: ' "$log" 2>/dev/null; then
    sed -n '/^FAILED: /,$p' "$log" | grep -vE '^(parallel|ssh|rsync): ' >&2
  else
    echo "FAILED: $what" >&2
    if [ -s "$log" ]; then
      echo "--- $(basename "$log") (tail) ---" >&2
      tail -n 15 "$log" >&2
    fi
  fi
  exit 1
}

# The parts: ranges of the chunk's length, each drawn into a file of its own; a single one is
# drawn straight into the video.
: >"$work/ranges"
parts=0
for ((range_first = first; range_first <= last; range_first += chunk)); do
  range_last=$((range_first + chunk - 1))
  [ "$range_last" -le "$last" ] || range_last=$last
  printf '%d\t%d\tpart-%d-%d.mp4\n' "$range_first" "$range_last" "$range_first" "$range_last" \
    >>"$work/ranges"
  parts=$((parts + 1))
done

# Parts that came back complete go, once checked, to the parts directory (the job checked them
# where it drew them; this check is of the file that arrived).
keep_parts() {
  local range_first range_last name problem
  while IFS=$'\t' read -r range_first range_last name; do
    [ -f "$work/$ship$name" ] || continue
    problem=$(part_problem "$work/$ship$name" $((range_last - range_first + 1)) "$size")
    if [ -z "$problem" ]; then
      mv -f "$work/$ship$name" "$parts_dir/$name"
    else
      printf '\nPart frames %d-%d arrived wrong (%s): not joined.\n' "$range_first" "$range_last" \
        "$problem" >&2
      rm -f "$work/$ship$name"
    fi
  done <"$work/ranges"
}

kept_frames=0
if [ "$in_parts" = 1 ]; then
  parts_dir=$out_dir/.$(basename "$out").parts
  # What decides a part's frames and whether parts join: kept parts of another run are not used.
  {
    echo "frames $first-$last"
    echo "size $size"
    echo "crf $crf"
    echo "encoder $(ffmpeg -hide_banner -version 2>/dev/null | head -n 1)"
    echo "build $(cd "$stage" && find -L . -type f -print0 | LC_ALL=C sort -z | xargs -0 sha256sum |
      sha256sum | cut -d' ' -f1)"
    printf '%s\n' "$switches"
    # A scene outside the stage is no part of the build's files above.
    if [ "$scene_outside" = 1 ]; then
      echo "scene $(cd "$scene" && find -L . -type f -print0 | LC_ALL=C sort -z |
        xargs -0 sha256sum | sha256sum | cut -d' ' -f1)"
    fi
  } >"$work/manifest"
  if [ "$resume" = 1 ] && [ -d "$parts_dir" ]; then
    if ! cmp -s "$work/manifest" "$parts_dir/manifest"; then
      differs=$(figures manifest-differences "$parts_dir/manifest" "$work/manifest" 2>/dev/null ||
        true)
      echo "The parts in $parts_dir are of another ${differs:-run}: every part is drawn again." >&2
      rm -rf "$parts_dir"
    fi
  elif [ -d "$parts_dir" ]; then
    rm -rf "$parts_dir"
  fi
  mkdir -p "$parts_dir"
  cp "$work/manifest" "$parts_dir/manifest"
  # The parts still to draw; those kept are checked again and count as done.
  : >"$work/todo"
  while IFS=$'\t' read -r range_first range_last name; do
    if [ -f "$parts_dir/$name" ] &&
      [ -z "$(part_problem "$parts_dir/$name" $((range_last - range_first + 1)) "$size")" ]; then
      kept_frames=$((kept_frames + range_last - range_first + 1))
    else
      rm -f "$parts_dir/$name"
      printf '%d\t%d\t%s\n' "$range_first" "$range_last" "$name" >>"$work/todo"
    fi
  done <"$work/ranges"
  [ "$kept_frames" = 0 ] ||
    echo "Resuming: $((parts - $(wc -l <"$work/todo"))) of $parts parts kept ($kept_frames frames)." >&2
  if [ -n "$hosts" ]; then
    # What a host gets, once: this script and the stage directory as one archive. Names of this
    # run alone, so runs do not meet in a host's login directory.
    ship=.solvenne-video-$(hostname)-${work##*.}-
    cp "$self" "$work/${ship}record-video.sh"
    tar -chf "$work/${ship}stage.tar" -C "$stage" . 2>"$work/tar.log" ||
      argument_error "Cannot pack $stage for the hosts: $(tail -n 1 "$work/tar.log")"
  fi
fi

mkfifo "$work/progress"
start_ms=$(now_ms)
first_frame_ms=$start_ms
if [ "$in_parts" = 1 ]; then
  # Each job's lines come through as they are written; a part that fails is tried again (on
  # another host where there is one) and the first that fails every try stops the others.
  parallel_args=(--jobs "$slots" --halt now,fail=1 --line-buffer --colsep '\t' --quote
    --joblog "$work/jobs.log")
  if [ -n "$hosts" ]; then
    # Jobs per host; the archive goes to each host before its first job and every file this
    # run sent or made there is removed after it; each part comes back to this machine.
    parallel_args=(--jobs "${jobs:-1}" --sshlogin "$hosts" --halt now,fail=1 --line-buffer
      --colsep '\t' --quote --joblog "$work/jobs.log" --cleanup --return "$ship{3}"
      --basefile "$work/./${ship}record-video.sh" --basefile "$work/./${ship}stage.tar")
    while IFS='=' read -r name _; do
      parallel_args+=(--env "$name")
    done <<<"$switches"
    job=(bash "./${ship}record-video.sh" --part "./${ship}stage.tar")
  else
    job=("$self" --part "$stage")
  fi
fi

declare -A drawn=()
declare -A hosts_lost=()
done_frames=$kept_frames
progress "$done_frames"
: >"$work/parts.log"
# parallel counts a job that ran as done even when its part did not come back (the transfer
# back and the check of what arrived come after the job's exit status): such parts go to it
# again, with the tries they have left.
round_retries=$retries
while :; do
  if [ "$in_parts" = 0 ]; then
    TMPDIR=$work "$self" --part "$stage" "$size" "$crf" "$timeout" "$first" "$last" "$partial" \
      >"$work/progress" 2>&1 &
    runner_pid=$!
  elif [ -s "$work/todo" ]; then
    rm -f "$work/jobs.log"
    (cd "$work" && TMPDIR=$work exec parallel "${parallel_args[@]}" --retries "$round_retries" \
      --arg-file "$work/todo" "${job[@]}" "$size" "$crf" "$timeout" '{1}' '{2}' "$ship{3}") \
      >"$work/progress" 2>&1 &
    runner_pid=$!
  else
    : >"$work/progress" &
  fi

  while IFS= read -r line; do
    # ssh ends its messages with a carriage return.
    line=${line%$'\r'}
    # A part appears under its name only when it is complete: checked and kept at once, so an
    # interrupt loses none.
    if [ "$in_parts" = 1 ] && compgen -G "$work/${ship}part-*.mp4" >/dev/null; then
      keep_parts
    fi
    case $line in
    "Captured frame "*)
      frame=${line#Captured frame }
      if [ -z "${drawn[$frame]:-}" ]; then
        drawn[$frame]=1
        done_frames=$((done_frames + 1))
        [ "$done_frames" -gt $((kept_frames + 1)) ] || first_frame_ms=$(now_ms)
        note_disk_use
        progress "$done_frames"
      fi
      continue
      ;;
    "FAILED: "*") on "*)
      # One try of a part failed on a host: said here, and parallel tries it on another.
      printf '\nTry failed: %s\n' "${line#FAILED: }" >&2
      ;;
    "ssh: connect to host "*)
      read -r _ _ _ _ host _ <<<"$line"
      if [ -z "${hosts_lost[$host]:-}" ]; then
        hosts_lost[$host]=1
        printf '\nHost %s is out of reach (%s): its parts go to the other hosts.\n' "$host" \
          "${line##*: }" >&2
      fi
      ;;
    esac
    printf '%s\n' "$line" >>"$work/parts.log"
  done <"$work/progress"

  runner_status=0
  [ -z "$runner_pid" ] || wait "$runner_pid" || runner_status=$?
  runner_pid=""
  [ "$in_parts" = 1 ] || break
  keep_parts
  [ "$runner_status" = 0 ] && [ "$done_frames" = "$frames" ] || break
  # Each part that did not arrive whole lost a try where its job last ran (parallel's job log
  # names the host), noted like a failed one. A part's tries so far are its failed ones noted
  # (a try on a host out of reach names no part), and parallel gets as many more as the part
  # tried most has left.
  : >"$work/todo.next"
  most_tries=0
  while IFS=$'\t' read -r range_first range_last name; do
    [ ! -f "$parts_dir/$name" ] || continue
    host=$(awk -F'\t' -v file="$ship$name" \
      'NR > 1 && substr($NF, length($NF) - length(file) + 1) == file { host = $2 } END { print host }' \
      "$work/jobs.log" 2>/dev/null || true)
    line="FAILED: the part did not arrive whole (frames $range_first-$range_last)"
    [ "${host:-:}" = : ] || line+=" on $host"
    printf '%s\n' "$line" >>"$work/parts.log"
    printf '\nTry failed: %s\n' "${line#FAILED: }" >&2
    tries=$(grep -cE "^FAILED: .*\(frames $range_first-$range_last\)( on .*)?$" "$work/parts.log")
    [ "$tries" -le "$most_tries" ] || most_tries=$tries
    printf '%d\t%d\t%s\n' "$range_first" "$range_last" "$name" >>"$work/todo.next"
  done <"$work/todo"
  mv -f "$work/todo.next" "$work/todo"
  [ -s "$work/todo" ] || break
  round_retries=$((retries - most_tries))
  if [ "$round_retries" -lt 1 ]; then
    runner_status=1
    break
  fi
done
if [ "$runner_status" -ne 0 ] || [ "$done_frames" -ne "$frames" ]; then
  if [ "$in_parts" = 1 ] && [ "$retries" -gt 1 ]; then
    # The part that failed every try (the one tried most): each host that tried it, with what
    # failed there, then the end of the last failed program's output.
    worst="" worst_tries=0
    while IFS=$'\t' read -r range_first range_last name; do
      [ ! -f "$parts_dir/$name" ] || continue
      count=$(grep -cE "^FAILED: .*\(frames $range_first-$range_last\) on " "$work/parts.log" || true)
      [ "$count" -le "$worst_tries" ] || worst="$range_first-$range_last" worst_tries=$count
    done <"$work/todo"
    if [ -n "$worst" ]; then
      tries=$(grep -E "^FAILED: .*\(frames $worst\) on " "$work/parts.log" |
        sed -E 's/^FAILED: (.*) \(frames [0-9-]+\) on (.*)$/\2: \1/' | paste -sd';' | sed 's/;/; /g')
      printf '\nFAILED: part frames %s failed on each of its %d tries (%s)\n' "$worst" "$worst_tries" \
        "$tries" >&2
      sed -n "/^FAILED: .*(frames $worst) on /h; /^FAILED: /!H; \${x; p}" "$work/parts.log" |
        grep -vE '^(FAILED|parallel|ssh|rsync): ' >&2 || true
      exit 1
    fi
  fi
  failed "the parts' jobs exited with code $runner_status after $done_frames of $frames frames" \
    "$work/parts.log"
fi

if [ "$in_parts" = 1 ]; then
  # The concat demuxer places each part after the ones before by the duration given here (its
  # frame count at 30 fps), not by the container's rounded duration, so the timestamps run on
  # evenly across the joins.
  while IFS=$'\t' read -r range_first range_last name; do
    [ -f "$parts_dir/$name" ] || failed "part frames $range_first-$range_last is missing" /dev/null
  done <"$work/ranges"
  figures concat-list <"$work/ranges" >"$parts_dir/parts.txt"
  ffmpeg -nostdin -hide_banner -loglevel error -y -f concat -safe 0 -i "$parts_dir/parts.txt" \
    -c copy -movflags +faststart -f mp4 "$partial" >"$work/join.log" 2>&1 ||
    failed "the join (ffmpeg concat) exited with code $?" "$work/join.log"
  note_disk_use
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
finished=1
[ -z "$parts_dir" ] || rm -rf "$parts_dir"
printf '\n' >&2
echo "Wrote $out: $frames frames ($(figures seconds "$frames") s at" \
  "30 fps, frames $first-$last), ${width}x${height}, $(figures megabytes "$(du -k "$out" | cut -f1)")," \
  "in $(clock $(($(now_ms) - start_ms))) in $parts part(s) with $slots job(s) at once;" \
  "peak disk use $(figures megabytes "$peak_kb")"

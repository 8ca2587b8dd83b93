#!/usr/bin/env bash
# Frame-time benchmark at 1280x720 on a private virtual display. In one invocation it measures:
#   - the full scene: median, 95th- and 99th-percentile and worst frame time, the frames slower
#     than twice the median, median, 5th-percentile and average frame rate, launch to first
#     presented frame, peak resident memory;
#   - the floor: the same run directory with every colour fragment shader replaced by one that
#     writes a constant colour (compiled here), and the ratio full / floor;
#   - the cost of each pass, as the frame time saved when that pass alone is left out
#     (SOLVENNE_SKIP_PASSES); on the software driver timestamps cannot attribute it;
#   - optionally a second build the same way, side by side (--compare), with the speed-up;
#   - fields of ruins (SOLVENNE_SCENE, the scene directories the scene generator writes: by
#     default the build's stage/ruins_field_1000 and stage/ruins_field_10000) beside the default
#     scene, each with the default preset and with the fast one: launch to first presented
#     frame, median frame time, the process's processor time a frame (user and system, read
#     from /proc as the run goes), peak resident memory, and from the smallest and the largest
#     field what each further object costs;
#   - vkcube at the same size as a reference rate.
#
# Every run shows BENCH_SECONDS of frames after its first one. A build that writes a frame log
# (SOLVENNE_FRAME_LOG) ends by itself (SOLVENNE_STOP_AFTER) and its figures come from the log:
# frame times from its cpu_ms column, the average frame rate from its time column, the launch
# time from the moment its first row (written once frame 1 has been presented) appears. A build
# from before those switches ignores them: it writes no log, so it is stopped here and its
# figures come from its "FPS: n" lines (one a second; its first frame is taken as one second
# before the first of them); the report says so and its percentiles are n/a. Nothing looks at
# the screen while a program starts.
#
# With --quality it measures the quality settings instead: each preset (SOLVENNE_QUALITY) and each
# quality switch alone, from repeatable frames (the capture switch's clock), with the picture
# difference against the design's at the picture test's pinned frames, and a run that holds a
# target frame rate (SOLVENNE_TARGET_FPS); see quality_table below.
#
# Usage: ./bench.sh [STAGE] [--compare OTHER_STAGE]     (STAGE defaults to build/stage)
#        ./bench.sh [STAGE] --quality
# Environment: BENCH_SECONDS (30 per run), BENCH_WARMUP (the first 5 seconds of frames are
#              dropped from the figures), BENCH_OUT (bench-results), BENCH_VKCUBE=0 skips the
#              reference, BENCH_PASSES=0 skips the per-pass runs, BENCH_FLOOR=0 skips the floor
#              runs, BENCH_FIELDS (1000 10000) the sizes of the fields of ruins, 0 skips them and
#              the fast run of the default scene. A size the stage has no field of is
#              generated into a scratch directory by the build's scene generator
#              (STAGE/../tools/scenegen --ruins-field N DIR, a few seconds).
# Writes $BENCH_OUT/report.md, $BENCH_OUT/frame-times.png and, for each run LABEL, the raw
# output next to them: LABEL.frames.csv (the frame log), LABEL.log (standard output, each line
# prefixed with the time it arrived), LABEL.err and LABEL.cpu (the readings of its processor
# time).
set -euo pipefail

repo="$(cd "$(dirname "$0")" && pwd)"
stage=""
other=""
quality=0
while [ $# -gt 0 ]; do
  case "$1" in
  --quality)
    quality=1
    shift
    ;;
  --compare)
    [ $# -ge 2 ] || { echo "bench.sh: --compare needs a stage directory" >&2; exit 1; }
    other="$(cd "$2" && pwd)"
    shift 2
    ;;
  -*)
    echo "bench.sh: unknown option $1" >&2
    exit 1
    ;;
  *)
    stage="$(cd "$1" && pwd)"
    shift
    ;;
  esac
done
stage="${stage:-$(cd "$repo/build/stage" && pwd)}"
seconds="${BENCH_SECONDS:-30}"
warmup="${BENCH_WARMUP:-5}"
# SOLVENNE_STOP_AFTER takes whole seconds.
[[ "$seconds" =~ ^[1-9][0-9]*$ ]] || { echo "bench.sh: BENCH_SECONDS must be a whole number of seconds" >&2; exit 1; }
[[ "$warmup" =~ ^[0-9]+$ ]] || { echo "bench.sh: BENCH_WARMUP must be a whole number of seconds" >&2; exit 1; }
[ "$warmup" -lt "$seconds" ] || { echo "bench.sh: BENCH_WARMUP must be shorter than BENCH_SECONDS" >&2; exit 1; }
out="$(mkdir -p "${BENCH_OUT:-bench-results}" && cd "${BENCH_OUT:-bench-results}" && pwd)"
width=1280
height=720

[ "$quality" = 0 ] || [ -z "$other" ] || { echo "bench.sh: --quality measures one build" >&2; exit 1; }
tools=(Xvfb gnuplot glslc python3)
[ "$quality" = 0 ] || tools+=(ffmpeg convert)
for tool in "${tools[@]}"; do
  command -v "$tool" >/dev/null || { echo "bench.sh: $tool is missing (run ./setup.sh test)" >&2; exit 1; }
done
for dir in "$stage" ${other:+"$other"}; do
  [ -x "$dir/solvenne" ] || { echo "bench.sh: no solvenne in $dir" >&2; exit 1; }
done
fields=()
if [ "$quality" = 0 ] && [ "${BENCH_FIELDS:-}" != 0 ]; then
  read -r -a fields <<<"${BENCH_FIELDS:-1000 10000}"
fi
for count in "${fields[@]}"; do
  [[ "$count" =~ ^[1-9][0-9]*$ ]] || { echo "bench.sh: BENCH_FIELDS holds whole numbers of objects" >&2; exit 1; }
done

# The figures, their tables and the reading of the frame logs: scripts/figures.py.
figures() { python3 "$repo/scripts/figures.py" "$@"; }

source "$repo/scripts/xvfb.sh"
start_virtual_display "${width}x${height}"
app=""
scratch="$(mktemp -d "${TMPDIR:-/tmp}/solvenne-bench.XXXXXX")"
# Each run's figures (figures.py bench-run), LABEL.json.
figures_dir="$scratch/figures"
mkdir "$figures_dir"
cleanup() {
  if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; fi
  kill "$SOLVENNE_XVFB_PID" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT

notes=()
# SOLVENNE_SCENE passes on like every switch: the runs called the default scene's then draw it.
if [ -n "${SOLVENNE_SCENE+set}" ]; then
  notes+=("SOLVENNE_SCENE=$SOLVENNE_SCENE was set: the rows and runs named after the default scene draw that scene")
fi

# The scene directory of each field of ruins: the stage's, or one generated here.
declare -A field_dir
for count in "${fields[@]}"; do
  field_dir[$count]="$stage/ruins_field_$count"
  [ ! -f "${field_dir[$count]}/export/scene.json" ] || continue
  scenegen="$(dirname "$stage")/tools/scenegen"
  [ -x "$scenegen" ] || { echo "bench.sh: no field of $count objects in $stage and no $scenegen to make one" >&2; exit 1; }
  field_dir[$count]="$scratch/ruins_field_$count"
  echo "Generating a field of $count objects in ${field_dir[$count]}" >&2
  "$scenegen" --ruins-field "$count" "${field_dir[$count]}" >"$out/ruins_field_$count.scenegen.log"
done
if [ "${#fields[@]}" -gt 0 ] && [ -n "$other" ]; then
  notes+=("the compared build draws the same fields of ruins (SOLVENNE_SCENE); a build from before that switch draws its default scene in those runs")
fi

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"

# Copies standard input to standard output with the time each line arrived in front of it.
stamp_lines() {
  local line
  while IFS= read -r line; do
    printf '%s %s\n' "$(date +%s.%N)" "$line"
  done
}

# A run directory whose colour fragment shaders all write one constant colour: what is left is
# the cost of geometry, tessellation, rasterisation, blending, resolve, compute and the shadow
# pass.
make_floor() {
  local from=$1 to=$2 name
  mkdir -p "$to/shaders"
  for name in solvenne textures main_scene; do
    ln -s "$from/$name" "$to/$name"
  done
  cp "$from"/shaders/*.spv "$to/shaders/"
  printf '#version 450\nlayout(location = 0) out vec4 outColor;\nvoid main() {\n  outColor = vec4(0.5, 0.45, 0.4, 1.0);\n}\n' \
    >"$scratch/constant.frag"
  for name in standard skybox terrain particles; do
    glslc --target-env=vulkan1.0 -O "$scratch/constant.frag" -o "$to/shaders/$name.frag.spv"
  done
}

# wait_first_frame START CSV LOG: seconds from START (an $EPOCHREALTIME) to the first frame of
# the program $app, or "none" when it ends or shows no frame within 120 s. The first frame is
# the moment the frame log CSV gets its first row, which the program writes once frame 1 has been
# presented; a build without the log leaves CSV empty, and its first frame is taken as one
# second before its first "FPS: n" line in LOG (the line comes once its loop has run for a
# second; so to within about one frame). tail follows both files through inotify, so nothing
# polls the screen or the files while the program starts.
wait_first_frame() {
  local start=$1 csv=$2 log=$3 watch watcher line at="" stamp
  exec {watch}< <(exec timeout 120 tail -q -n +1 -F --pid="$app" "$csv" "$log" 2>/dev/null)
  watcher=$!
  while IFS= read -r -u "$watch" line; do
    if [[ "$line" =~ ^[0-9]+, ]]; then # a row; the header starts with a name
      at=$EPOCHREALTIME
      break
    fi
    if [[ "$line" =~ ^([0-9.]+)\ FPS: ]] && [ ! -s "$csv" ]; then
      stamp=${BASH_REMATCH[1]}
      at="$(awk -v t="$stamp" 'BEGIN { printf "%.6f", t - 1 }')"
      break
    fi
  done
  kill "$watcher" 2>/dev/null || true
  exec {watch}<&-
  if [ -z "$at" ]; then
    echo none
  else
    awk -v s="$start" -v a="$at" 'BEGIN { printf "%.2f", a - s }'
  fi
}

# The process's user and system time in seconds, from /proc/PID/stat (fields 14 and 15, in clock
# ticks; counted after the command name, which may hold spaces).
clock_ticks="$(getconf CLK_TCK)"
processor_time() {
  awk -v t="$clock_ticks" '{ sub(/^.*\) /, ""); printf "%.3f\n", ($12 + $13) / t }' "/proc/$1/stat" 2>/dev/null
}

# run_solvenne LABEL DIR [VAR=VALUE ...]: one run; leaves the output as $out/LABEL.* (with
# LABEL.cpu, the readings of its processor time: "TIME SECONDS" a line), its figures as
# $figures_dir/LABEL.json (of the frames after the warm-up: from its frame log, or from its FPS
# lines without one) and where they came from, log or lines, in run_source.
run_source=""
run_solvenne() {
  local label=$1 dir=$2
  shift 2
  local log="$out/$label.log" csv="$out/$label.frames.csv" cpu="$out/$label.cpu" used
  # Both exist before the program starts, so tail follows them from the first line on; the
  # program truncates the log it opens rather than making a new file.
  : >"$csv"
  : >"$log"
  : >"$cpu"
  local start now kb deadline first_frame first_at
  sleep 2 # let the previous run's threads and display settle
  start=$EPOCHREALTIME
  (cd "$dir" && exec env SOLVENNE_FRAME_LOG="$csv" SOLVENNE_STOP_AFTER="${seconds}s" "$@" \
    ./solvenne > >(stamp_lines >"$log") 2>"$out/$label.err") &
  app=$!

  first_frame="$(wait_first_frame "$start" "$csv" "$log")"
  if [ "$first_frame" = none ]; then
    first_at=$EPOCHREALTIME
  else
    first_at="$(awk -v s="$start" -v f="$first_frame" 'BEGIN { printf "%.6f", s + f }')"
  fi

  # The log is opened before the first frame: a build without it is stopped here after
  # $seconds, one with it stops by itself then and is stopped here only if it does not.
  local logging=0
  [ -s "$csv" ] && logging=1
  deadline="$(awk -v f="$first_at" -v d="$seconds" -v l="$logging" \
    'BEGIN { printf "%.3f", f + d + (l ? 30 : 0) }')"
  local peak_kb=0
  while kill -0 "$app" 2>/dev/null; do
    now="$(date +%s.%N)"
    awk -v e="$deadline" -v n="$now" 'BEGIN { exit !(n < e) }' || break
    kb="$(awk '/^VmHWM:/ { print $2 }' "/proc/$app/status" 2>/dev/null || echo 0)"
    [ "${kb:-0}" -gt "$peak_kb" ] && peak_kb="$kb"
    used="$(processor_time "$app" || true)"
    [ -z "$used" ] || echo "$now $used" >>"$cpu"
    sleep "$(awk -v e="$deadline" -v n="$now" 'BEGIN { r = e - n; printf "%.2f", r < 1 ? r : 1 }')"
  done
  local killed=0 status=0
  if kill -0 "$app" 2>/dev/null; then
    kill "$app" 2>/dev/null || true
    killed=1
  fi
  wait "$app" 2>/dev/null || status=$?
  app=""
  sleep 0.3 # the time stamps of the last lines

  if [ "$killed" = 1 ] && [ "$logging" = 1 ]; then
    notes+=("$label: did not stop by itself within 30 s after the planned end, so it was ended")
  elif [ "$killed" = 0 ] && [ "$status" != 0 ]; then
    notes+=("$label: ended with exit code $status (see $label.err)")
  fi

  run_source="$(figures bench-run "$out/$label" "$figures_dir/$label.json" "$warmup" "$first_at" \
    "$first_frame" "$peak_kb")"
}

# --- Quality settings (--quality) ---------------------------------------------------------
# Each preset and each quality switch alone in two runs: BENCH_QUALITY_FRAMES (240) frames
# drawn with the capture switch's clock, so every run draws the same frames, whose frame log
# gives the median and 95th-percentile frame time of frames 11 to the last but one (the last is
# captured, which costs more); then the picture test's pinned frames, with its keys, captured
# with fast-forward and compared with the design's by SSIM (ffmpeg's ssim filter, the "All"
# figure: 1 is the same picture). Last, SOLVENNE_TARGET_FPS=BENCH_TARGET_FPS (15) with the
# switches BENCH_TARGET_SWITCHES (the fast preset with the whole range of render scales) for
# BENCH_SECONDS, figures of the frames after the first 5 s.
quality_table() {
  source "$repo/scripts/pictures.sh"
  local frames="${BENCH_QUALITY_FRAMES:-240}" target="${BENCH_TARGET_FPS:-15}"
  # The frames timed: not the first ten, nor the last (captured, which costs more).
  local first=11 last=$((frames - 1))
  local target_switches="${BENCH_TARGET_SWITCHES:-SOLVENNE_QUALITY=fast SOLVENNE_RENDER_SCALE=1}"
  local pinned
  pinned="$(IFS=,; echo "${PICTURE_FRAMES[*]}")"
  local runs=(
    "design|SOLVENNE_QUALITY=design"
    "balanced|SOLVENNE_QUALITY=balanced"
    "fast|SOLVENNE_QUALITY=fast"
    "1 sample|SOLVENNE_MSAA=1"
    "no sample shading|SOLVENNE_SAMPLE_SHADING=0"
    "render scale 0.5|SOLVENNE_RENDER_SCALE=0.5"
    "shadow map 1024|SOLVENNE_SHADOW_MAP=1024"
    "terrain detail 0.5|SOLVENNE_TERRAIN_DETAIL=0.5"
    "no sand detail|SOLVENNE_SAND_DETAIL=0"
    "particle detail 0.25|SOLVENNE_PARTICLE_DETAIL=0.25"
  )
  local rows=() entry label switches dir median p95 speedup ssim design_ms=""
  for entry in "${runs[@]}"; do
    label="${entry%%|*}"
    switches="${entry#*|}"
    dir="$out/quality-${label// /-}"
    rm -rf "$dir"
    mkdir -p "$dir/last"
    echo "Measuring $label ($switches)" >&2
    # shellcheck disable=SC2086 # the switches are words
    (cd "$stage" && exec env SOLVENNE_CAPTURE_FRAMES="$frames" SOLVENNE_CAPTURE_DIR="$dir/last" \
      SOLVENNE_FRAME_LOG="$dir/frames.csv" $switches ./solvenne >"$dir/times.log" 2>&1) ||
      notes+=("$label: the timed run failed (see $dir/times.log)")
    read -r median p95 < <(figures frame-times "$dir/frames.csv" "$first" "$last")
    [ -n "$design_ms" ] || design_ms="$median"
    speedup="$(figures ratio "$design_ms" "$median")"
    # shellcheck disable=SC2086
    (cd "$stage" && exec env SOLVENNE_CAPTURE_FRAMES="$pinned" SOLVENNE_CAPTURE_KEYS="$PICTURE_KEYS" \
      SOLVENNE_CAPTURE_FAST_FORWARD=1 SOLVENNE_CAPTURE_DIR="$dir" $switches ./solvenne \
      >"$dir/pictures.log" 2>&1) || notes+=("$label: the picture run failed (see $dir/pictures.log)")
    # A picture that is missing (its run failed, noted above) has no figure; the others count.
    ssim="$(for frame in "${PICTURE_FRAMES[@]}"; do
      ffmpeg -hide_banner -nostats -i "$out/quality-design/$(picture_name "$frame")" \
        -i "$dir/$(picture_name "$frame")" -lavfi ssim -f null - 2>&1 || true
    done | figures ssim)"
    rows+=("$label|$switches|$median|$p95|$speedup|$ssim")
    echo "  $label: median $median ms, 95th percentile $p95 ms, speed-up $speedup, SSIM lowest|mean $ssim" >&2
  done

  # The three presets side by side at one frame, at half size.
  local shown=330
  convert "$out/quality-design/$(picture_name $shown)" "$out/quality-balanced/$(picture_name $shown)" \
    "$out/quality-fast/$(picture_name $shown)" -resize 50% +append "$out/quality-presets.png"

  # The target frame rate: a preset's other settings, the scale steered.
  local csv="$out/quality-target.frames.csv" target_warmup=5
  echo "Measuring SOLVENNE_TARGET_FPS=$target with $target_switches for $seconds s" >&2
  # shellcheck disable=SC2086
  (cd "$stage" && exec env SOLVENNE_TARGET_FPS="$target" $target_switches SOLVENNE_FRAME_LOG="$csv" \
    SOLVENNE_STOP_AFTER="${seconds}s" ./solvenne >"$out/quality-target.log" 2>&1) ||
    notes+=("the target frame rate run failed (see quality-target.log)")
  local target_median target_p95 target_scale target_frames
  read -r target_median target_p95 target_scale target_frames \
    <<<"$(figures target-figures "$csv" "$target_warmup")"

  {
    echo "# Solvenne quality settings"
    echo
    echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC'), host $(hostname), $(nproc) cores"
    echo "- Size: ${width}x${height}; frames $first to $last of the camera path with the capture clock"
    echo "- SSIM against the design's picture at the frames ${pinned} (with the picture test's keys)"
    echo "- Load average before / after: ${load_before} / $(cut -d' ' -f1-3 /proc/loadavg)"
    echo
    printf '%s\n' "${rows[@]}" | figures markdown-table \
      "Setting|Switches|Median frame time (ms)|95th percentile (ms)|Speed-up over design|Lowest SSIM|Mean SSIM"
    echo
    echo "SOLVENNE_TARGET_FPS=$target ($((1000 / target)) ms a frame) with $target_switches," \
      "frames after the first $target_warmup s of ${seconds} s:"
    echo "median ${target_median} ms, 95th percentile ${target_p95} ms, mean render scale ${target_scale}," \
      "${target_frames} frames."
    echo
    echo "![design, balanced and fast at frame $shown](quality-presets.png)"
    for note in "${notes[@]}"; do
      echo "- Note: $note."
    done
  } >"$out/quality.md"
  cat "$out/quality.md"
}

if [ "$quality" = 1 ]; then
  quality_table
  exit 0
fi

# The runs of the two builds alternate (this build's full run, the compared build's, then the
# floor runs in the same order, then each pass left out from both), so a drift of the machine's
# speed during the benchmark touches both builds alike and the figures set side by side come
# from runs a minute apart rather than ten.
passes=(compute shadow sky objects terrain particles)
builds=(current)
declare -A build_dir=([current]="$stage")
declare -A build_title=([current]="This build")
if [ -n "$other" ]; then
  builds+=(other)
  build_dir[other]="$other"
  build_title[other]="Compared build"
fi
# Where the figures of each build's full run came from: log, or lines without a frame log.
declare -A source_of

# measure_full NAME: the full run of one build.
measure_full() {
  local name=$1
  echo "Measuring $name (${build_dir[$name]})" >&2
  run_solvenne "$name-full" "${build_dir[$name]}"
  source_of[$name]=$run_source
  if [ "$run_source" = lines ]; then
    notes+=("${build_title[$name]}: no frame log (a build from before SOLVENNE_FRAME_LOG): its frame rates come from its FPS lines, its frame-time percentiles are n/a, and its floor and pass figures use 1000 / average FPS as the frame time, and its first frame is taken as one second before its first FPS line")
  fi
}

# measure_floor NAME: the floor run of one build.
measure_floor() {
  local name=$1
  [ "${BENCH_FLOOR:-1}" != 0 ] || return 0
  make_floor "${build_dir[$name]}" "$scratch/$name-floor"
  run_solvenne "$name-floor" "$scratch/$name-floor"
}

# measure_pass NAME PASS: the run of one build with that pass alone left out.
measure_pass() {
  local name=$1 pass=$2
  [ "${BENCH_PASSES:-1}" != 0 ] || return 0
  run_solvenne "$name-without-$pass" "${build_dir[$name]}" SOLVENNE_SKIP_PASSES="$pass"
}

# measure_scene NAME COUNT PRESET: the run of one build with the field of COUNT objects (0: the
# default scene) and the quality preset (full: the default one, or fast).
measure_scene() {
  local name=$1 count=$2 preset=$3 label switches=()
  label="$name-$([ "$count" = 0 ] || echo "field-$count-")$preset"
  [ "$count" = 0 ] || switches+=(SOLVENNE_SCENE="${field_dir[$count]}")
  [ "$preset" = full ] || switches+=(SOLVENNE_QUALITY="$preset")
  echo "Measuring $name, $([ "$count" = 0 ] && echo "the default scene" || echo "$count objects"), $preset" >&2
  run_solvenne "$label" "${build_dir[$name]}" "${switches[@]}"
}

for name in "${builds[@]}"; do measure_full "$name"; done
# The fields with the default preset, then every scene with the fast one.
for count in "${fields[@]}"; do
  for name in "${builds[@]}"; do measure_scene "$name" "$count" full; done
done
if [ "${#fields[@]}" -gt 0 ]; then
  for count in 0 "${fields[@]}"; do
    for name in "${builds[@]}"; do measure_scene "$name" "$count" fast; done
  done
fi
for name in "${builds[@]}"; do measure_floor "$name"; done
for pass in "${passes[@]}"; do
  for name in "${builds[@]}"; do measure_pass "$name" "$pass"; done
done

# --- vkcube reference ----------------------------------------------------------------------
# The rate is taken from two runs of different length, which cancels its start-up time.
cube_rate="n/a"
if [ "${BENCH_VKCUBE:-1}" != 0 ] && command -v vkcube >/dev/null; then
  run_cube() {
    local t0 t1
    t0="$(date +%s.%N)"
    timeout 120 vkcube --width "$width" --height "$height" --c "$1" >/dev/null 2>&1 || true
    t1="$(date +%s.%N)"
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
  }
  short="$(run_cube 100)"
  long="$(run_cube 1100)"
  cube_rate="$(figures rate 1000 "$short" "$long")"
fi
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

# --- Plot and report -----------------------------------------------------------------------
# Each build's frame times against the time since its first frame; a build without a log shows
# the mean frame time between its FPS lines instead.
plot=""
plot_build() {
  local name=$1 title=$2 colour=$3
  if [ "${source_of[$name]}" = log ] && [ -s "$out/$name-full.frames.dat" ]; then
    plot="${plot:+$plot, }\"$out/$name-full.frames.dat\" using 1:2 with linespoints pt 7 ps 0.4 lc rgb \"$colour\" title \"$title\""
  elif [ -s "$out/$name-full.fps_all.dat" ]; then
    plot="${plot:+$plot, }\"$out/$name-full.fps_all.dat\" using 1:3 with fsteps lw 2 lc rgb \"$colour\" title \"$title (no frame log: mean frame time between FPS lines)\""
  fi
}
plot_build current "this build" "#1f5fbf"
if [ -n "$other" ]; then
  plot_build other "compared build" "#d9541e"
fi
rm -f "$out/fps.png" "$out/frame-times.png"
if [ -n "$plot" ]; then
  gnuplot <<EOF
set terminal pngcairo size 1000,450
set output "$out/frame-times.png"
set title "Solvenne frame times, ${width}x${height} (left of the dashed line: warm-up, not counted)"
set xlabel "seconds since the first frame"
set ylabel "frame time (ms)"
set xrange [0:*]
set yrange [0:*]
set offsets 0, 0, graph 0.05, 0
set grid
set key top right
set arrow from $warmup, graph 0 to $warmup, graph 1 nohead dashtype 2 lc rgb "gray40"
plot $plot
EOF
fi

{
  echo "# Solvenne benchmark"
  echo
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC'), host $(hostname), $(nproc) cores"
  echo "- Driver: $(grep -m1 -o 'Selected: .*' "$out/current-full.log" | sed 's/^Selected: //' || echo unknown)"
  echo "- Size: ${width}x${height}, ${seconds} s of frames per run, the first ${warmup} s dropped"
  echo "- This build: $stage"
  [ -z "$other" ] || echo "- Compared build: $other"
  echo "- Load average before / after: ${load_before} / ${load_after}"
  echo "- vkcube: ${cube_rate} FPS"
  echo
  figures bench-table "$figures_dir" "$cube_rate" "${builds[@]}"
  echo
  echo "Frame times are nearest-rank percentiles of the frames after the warm-up; the 5th-percentile"
  echo "frame rate is that of the 95th-percentile frame time. The floor frame time and full / floor"
  echo "(floor frame time over full frame time) use median frame times."
  if [ "${#notes[@]}" -gt 0 ]; then
    echo
    for note in "${notes[@]}"; do
      echo "- Note: $note."
    done
  fi
  echo
  echo "Cost of each pass: median frame time saved when it alone is left out (ms; within run-to-run"
  echo "noise of a few ms)."
  echo
  figures pass-table "$figures_dir" "$(IFS=,; echo "${passes[*]}")" "${builds[@]}"
  echo
  if [ "${#fields[@]}" -gt 0 ]; then
    echo "Fields of ruins beside the default scene, with the default preset and with fast"
    echo "(SOLVENNE_QUALITY=fast). Processor time a frame: the process's user and system time (all its"
    echo "threads, the driver's too) between its first reading after the warm-up and its last (one a"
    echo "second), over the frames that started between them. The fields (SOLVENNE_SCENE):"
    echo
    for count in "${fields[@]}"; do
      echo "- $count objects: ${field_dir[$count]}"
    done
    echo
    figures scene-table "$figures_dir" "$(IFS=,; echo "${fields[*]}")" "${builds[@]}"
    echo
  fi
  echo "![frame times](frame-times.png)"
} >"$out/report.md"
cat "$out/report.md"

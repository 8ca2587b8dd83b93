#!/usr/bin/env bash
# Frame-rate benchmark at 1280x720 on a private virtual display. In one invocation it measures:
#   - the full scene: median, 5th-percentile and average frame rate, launch to first presented
#     frame, peak resident memory;
#   - the floor: the same run directory with every colour fragment shader replaced by one that
#     writes a constant colour (compiled here), and the ratio full / floor;
#   - the cost of each pass, as the frame time saved when that pass alone is left out
#     (SOLVENNE_SKIP_PASSES); on the software driver timestamps cannot attribute it;
#   - optionally a second build the same way, side by side (--compare), with the speed-up;
#   - vkcube at the same size as a reference rate.
#
# Usage: ./bench.sh [STAGE] [--compare OTHER_STAGE]     (STAGE defaults to build/stage)
# Environment: BENCH_SECONDS (30 per run), BENCH_WARMUP (5 seconds dropped from the figures),
#              BENCH_OUT (bench-results), BENCH_VKCUBE=0 skips the reference,
#              BENCH_PASSES=0 skips the per-pass runs, BENCH_FLOOR=0 skips the floor runs.
# Writes $BENCH_OUT/report.md, $BENCH_OUT/fps.png and the raw logs next to them.
set -euo pipefail

repo="$(cd "$(dirname "$0")" && pwd)"
stage=""
other=""
while [ $# -gt 0 ]; do
  case "$1" in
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
out="$(mkdir -p "${BENCH_OUT:-bench-results}" && cd "${BENCH_OUT:-bench-results}" && pwd)"
width=1280
height=720

for tool in Xvfb import gnuplot glslc; do
  command -v "$tool" >/dev/null || { echo "bench.sh: $tool is missing (run ./setup.sh)" >&2; exit 1; }
done
for dir in "$stage" ${other:+"$other"}; do
  [ -x "$dir/solvenne" ] || { echo "bench.sh: no solvenne in $dir" >&2; exit 1; }
done

# A display number nobody uses.
display=90
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 "${width}x${height}x24" -br -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=""
scratch="$(mktemp -d "${TMPDIR:-/tmp}/solvenne-bench.XXXXXX")"
cleanup() {
  if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; fi
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export DISPLAY=":$display"
for _ in $(seq 50); do
  import -window root -crop 1x1+0+0 png:- >/dev/null 2>&1 && break
  sleep 0.1
done

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"

# True once the centre region of the screen is no longer black (-br makes the root black).
screen_lit() {
  local mean
  mean="$(import -window root -crop 64x64+608+180 -format '%[fx:mean]' info: 2>/dev/null ||
    echo 0)"
  awk -v m="$mean" 'BEGIN { exit !(m > 0.02) }'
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

# run_solvenne LABEL DIR [VAR=VALUE ...]: one run of $seconds; sets the globals of the run
# (mean, median, p5, first_frame, peak_mb) and leaves the logs as $out/LABEL.*.
run_solvenne() {
  local label=$1 dir=$2
  shift 2
  local log="$out/$label.log"
  : >"$log"
  local start now elapsed kb end
  sleep 2 # let the previous run's threads and display settle
  start="$(date +%s.%N)"
  (cd "$dir" && exec env "$@" ./solvenne >"$log" 2>"$out/$label.err") &
  app=$!

  first_frame=""
  while [ -z "$first_frame" ]; do
    now="$(date +%s.%N)"
    elapsed="$(awk -v s="$start" -v n="$now" 'BEGIN { printf "%.2f", n - s }')"
    if screen_lit; then
      first_frame="$elapsed"
    elif awk -v e="$elapsed" 'BEGIN { exit !(e > 120) }' || ! kill -0 "$app" 2>/dev/null; then
      first_frame="none"
    else
      sleep 0.05
    fi
  done

  local peak_kb=0
  end="$(awk -v s="$start" -v d="$seconds" 'BEGIN { printf "%.3f", s + d }')"
  while awk -v e="$end" -v n="$(date +%s.%N)" 'BEGIN { exit !(n < e) }' && kill -0 "$app" 2>/dev/null; do
    kb="$(awk '/^VmHWM:/ { print $2 }' "/proc/$app/status" 2>/dev/null || echo 0)"
    [ "${kb:-0}" -gt "$peak_kb" ] && peak_kb="$kb"
    sleep 1
  done
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  app=""

  # One "FPS: n" line per second after the first frame; the first $warmup lines are dropped.
  awk -v f="${first_frame/none/0}" '$1 == "FPS:" { n++; print f + n, $2 }' "$log" >"$out/$label.fps_all.dat"
  awk -v w="$warmup" 'NR > w' "$out/$label.fps_all.dat" >"$out/$label.fps.dat"
  local stats
  stats="$(sort -n -k2 "$out/$label.fps.dat" | awk '{ v[NR] = $2 } END {
    if (NR == 0) { print "n/a n/a"; exit }
    m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    p = int(0.05 * (NR - 1)) + 1
    printf "%s %s\n", m, v[p] }')"
  read -r median p5 <<<"$stats"
  # Every frame counted after the first presented one over the time since: exact below 1 FPS
  # too, where each line reports single frames (the first line counts one extra frame).
  mean="$(awk -v f="${first_frame/none/0}" -v d="$seconds" '$1 == "FPS:" { n += $2 }
    END { if (d > f) printf "%.2f", (n - 1) / (d - f); else print "n/a" }' "$log")"
  peak_mb="$(awk -v k="$peak_kb" 'BEGIN { printf "%.0f", k / 1024 }')"
  echo "  $label: $mean FPS average, median $median, first frame ${first_frame} s, peak ${peak_mb} MB" >&2
}

ms_of() { awk -v f="$1" 'BEGIN { if (f + 0 > 0) printf "%.1f", 1000 / f; else print "n/a" }'; }
ratio_of() { awk -v a="$1" -v b="$2" -v p="${3:-2}" 'BEGIN { if (a + 0 > 0 && b + 0 > 0) printf "%.*f", p, a / b; else print "n/a" }'; }

# measure_build NAME DIR: full, floor and per-pass runs of one build; fills row_NAME_* globals.
passes=(compute shadow sky objects terrain particles)
measure_build() {
  local name=$1 dir=$2
  echo "Measuring $name ($dir)" >&2
  run_solvenne "$name-full" "$dir"
  declare -g "row_${name}_mean=$mean" "row_${name}_median=$median" "row_${name}_p5=$p5" \
    "row_${name}_first=$first_frame" "row_${name}_peak=$peak_mb"
  local floor_mean="n/a"
  if [ "${BENCH_FLOOR:-1}" != 0 ]; then
    make_floor "$dir" "$scratch/$name-floor"
    run_solvenne "$name-floor" "$scratch/$name-floor"
    floor_mean=$mean
  fi
  declare -g "row_${name}_floor=$floor_mean"
  local pass full_ms
  full_ms="$(ms_of "$(eval echo "\$row_${name}_mean")")"
  for pass in "${passes[@]}"; do
    local cost="n/a"
    if [ "${BENCH_PASSES:-1}" != 0 ]; then
      run_solvenne "$name-without-$pass" "$dir" SOLVENNE_SKIP_PASSES="$pass"
      cost="$(awk -v a="$full_ms" -v b="$(ms_of "$mean")" 'BEGIN {
        if (a + 0 > 0 && b + 0 > 0) printf "%.0f", a - b; else print "n/a" }')"
    fi
    declare -g "pass_${name}_${pass}=$cost"
  done
}

measure_build current "$stage"
if [ -n "$other" ]; then
  measure_build other "$other"
fi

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
  cube_rate="$(awk -v s="$short" -v l="$long" 'BEGIN { if (l > s) printf "%.1f", 1000 / (l - s); else print "n/a" }')"
fi
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

# --- Plot and report -----------------------------------------------------------------------
if [ -s "$out/current-full.fps_all.dat" ]; then
  plot="plot \"$out/current-full.fps_all.dat\" using 1:2 with linespoints title \"this build\""
  if [ -n "$other" ] && [ -s "$out/other-full.fps_all.dat" ]; then
    plot="$plot, \"$out/other-full.fps_all.dat\" using 1:2 with linespoints title \"compared build\""
  fi
  gnuplot <<EOF
set terminal pngcairo size 900,400
set output "$out/fps.png"
set title "Solvenne frame rate, ${width}x${height}"
set xlabel "seconds since launch"
set ylabel "frames per second"
set yrange [0:*]
set grid
$plot
EOF
fi

column() {
  local name=$1 m floor
  m="$(eval echo "\$row_${name}_mean")"
  floor="$(eval echo "\$row_${name}_floor")"
  echo "$m|$(ms_of "$m")|$(eval echo "\$row_${name}_median")|$(eval echo "\$row_${name}_p5")|$floor|$(ms_of "$floor")|$(ratio_of "$m" "$floor")|$(ratio_of "$m" "$cube_rate" 4)|$(eval echo "\$row_${name}_first")|$(eval echo "\$row_${name}_peak")"
}
labels=("Average frame rate (FPS)" "Frame time (ms)" "Median frame rate (FPS)"
  "5th-percentile frame rate (FPS)" "Floor frame rate (FPS)" "Floor frame time (ms)"
  "Full / floor" "Ratio to vkcube" "Launch to first presented frame (s)" "Peak resident memory (MB)")
IFS='|' read -r -a current <<<"$(column current)"
if [ -n "$other" ]; then
  IFS='|' read -r -a compared <<<"$(column other)"
fi

{
  echo "# Solvenne benchmark"
  echo
  echo "- Date: $(date -u '+%Y-%m-%d %H:%M UTC'), host $(hostname), $(nproc) cores"
  echo "- Driver: $(grep -m1 -o 'Selected: .*' "$out/current-full.log" | sed 's/^Selected: //' || echo unknown)"
  echo "- Size: ${width}x${height}, ${seconds} s per run, first ${warmup} FPS lines dropped"
  echo "- This build: $stage"
  [ -z "$other" ] || echo "- Compared build: $other"
  echo "- Load average before / after: ${load_before} / ${load_after}"
  echo "- vkcube: ${cube_rate} FPS"
  echo
  if [ -n "$other" ]; then
    echo "| Figure | This build | Compared build |"
    echo "| --- | --- | --- |"
    for i in "${!labels[@]}"; do
      echo "| ${labels[$i]} | ${current[$i]} | ${compared[$i]} |"
    done
    echo
    echo "Speed-up of this build over the compared one (average frame rate): $(ratio_of "${current[0]}" "${compared[0]}")x"
  else
    echo "| Figure | Value |"
    echo "| --- | --- |"
    for i in "${!labels[@]}"; do
      echo "| ${labels[$i]} | ${current[$i]} |"
    done
  fi
  echo
  echo "Cost of each pass: frame time saved when it alone is left out (ms; within run-to-run noise"
  echo "of a few ms)."
  echo
  if [ -n "$other" ]; then
    echo "| Pass | This build | Compared build |"
    echo "| --- | --- | --- |"
  else
    echo "| Pass | ms |"
    echo "| --- | --- |"
  fi
  for pass in "${passes[@]}"; do
    if [ -n "$other" ]; then
      echo "| $pass | $(eval echo "\$pass_current_${pass}") | $(eval echo "\$pass_other_${pass}") |"
    else
      echo "| $pass | $(eval echo "\$pass_current_${pass}") |"
    fi
  done
  echo
  echo "![frame rate over time](fps.png)"
} >"$out/report.md"
cat "$out/report.md"

#!/usr/bin/env bash
# Frame-rate benchmark: runs the renderer at 1280x720 on a private virtual display and reports
# the median and 5th-percentile frame rate (from the "FPS: " lines after a warm-up), the time
# from launch to the first presented frame and the peak resident memory; vkcube, run on the
# same display at the same size, serves as a reference rate.
#
# Usage: ./bench.sh [stage directory]          (default: build/stage)
# Environment: BENCH_SECONDS (30), BENCH_WARMUP (5 seconds dropped from the figures),
#              BENCH_OUT (bench-results), BENCH_VKCUBE=0 skips the reference run.
# Writes $BENCH_OUT/report.md, $BENCH_OUT/fps.png and the raw logs next to them.
set -euo pipefail

repo="$(cd "$(dirname "$0")" && pwd)"
stage="$(cd "${1:-$repo/build/stage}" && pwd)"
seconds="${BENCH_SECONDS:-30}"
warmup="${BENCH_WARMUP:-5}"
out="$(mkdir -p "${BENCH_OUT:-bench-results}" && cd "${BENCH_OUT:-bench-results}" && pwd)"
width=1280
height=720

for tool in Xvfb import gnuplot; do
  command -v "$tool" >/dev/null || { echo "bench.sh: $tool is missing (run ./setup.sh)" >&2; exit 1; }
done
[ -x "$stage/solvenne" ] || { echo "bench.sh: no solvenne in $stage" >&2; exit 1; }

# A display number nobody uses.
display=90
while [ -e "/tmp/.X${display}-lock" ] || [ -e "/tmp/.X11-unix/X${display}" ]; do
  display=$((display + 1))
done
Xvfb ":$display" -screen 0 "${width}x${height}x24" -br -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=""
cleanup() {
  if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; fi
  kill "$xvfb" 2>/dev/null || true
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

# --- Solvenne -----------------------------------------------------------------------------
log="$out/solvenne.log"
: >"$log"
cd "$stage"
start="$(date +%s.%N)"
./solvenne >"$log" 2>"$out/solvenne.err" &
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

peak_kb=0
end="$(awk -v s="$start" -v d="$seconds" 'BEGIN { printf "%.3f", s + d }')"
while awk -v e="$end" -v n="$(date +%s.%N)" 'BEGIN { exit !(n < e) }' && kill -0 "$app" 2>/dev/null; do
  kb="$(awk '/^VmHWM:/ { print $2 }' "/proc/$app/status" 2>/dev/null || echo 0)"
  [ "${kb:-0}" -gt "$peak_kb" ] && peak_kb="$kb"
  sleep 1
done
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
app=""
cd "$repo"

# One "FPS: n" line per second after the first frame; the first $warmup lines are dropped.
awk -v f="${first_frame/none/0}" '$1 == "FPS:" { n++; print f + n, $2 }' "$log" >"$out/fps_all.dat"
awk -v w="$warmup" 'NR > w' "$out/fps_all.dat" >"$out/fps.dat"
stats="$(sort -n -k2 "$out/fps.dat" | awk '{ v[NR] = $2 } END {
  if (NR == 0) { print "n/a n/a 0"; exit }
  m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
  p = int(0.05 * (NR - 1)) + 1
  printf "%s %s %d\n", m, v[p], NR }')"
read -r median p5 samples <<<"$stats"
# Below 1 FPS each line reports a single frame, so the figures above lose their meaning; the
# average over the whole run after the first frame stays exact: frames counted / time.
mean="$(awk -v f="${first_frame/none/0}" -v d="$seconds" '$1 == "FPS:" { n += $2 }
  END { if (d > f) printf "%.2f", n / (d - f); else print "n/a" }' "$log")"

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
# The ratio uses the average, which keeps its precision below 1 FPS.
ratio="$(awk -v m="$mean" -v c="$cube_rate" 'BEGIN { if (c + 0 > 0 && m != "n/a") printf "%.4f", m / c; else print "n/a" }')"
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
peak_mb="$(awk -v k="$peak_kb" 'BEGIN { printf "%.0f", k / 1024 }')"

# --- Plot and report -----------------------------------------------------------------------
if [ -s "$out/fps_all.dat" ]; then
  warm_x="$(awk -v f="${first_frame/none/0}" -v w="$warmup" 'BEGIN { print f + w }')"
  gnuplot <<EOF
set terminal pngcairo size 900,400
set output "$out/fps.png"
set title "Solvenne frame rate, ${width}x${height}"
set xlabel "seconds since launch"
set ylabel "frames per second"
set yrange [0:*]
set grid
set arrow from $warm_x, graph 0 to $warm_x, graph 1 nohead dashtype 2
plot "$out/fps_all.dat" using 1:2 with linespoints title "FPS"
EOF
fi

cat >"$out/report.md" <<EOF
# Solvenne benchmark

- Date: $(date -u '+%Y-%m-%d %H:%M UTC'), host $(hostname), $(nproc) cores
- Driver: $(grep -m1 -o 'Selected: .*' "$log" | sed 's/^Selected: //' || echo unknown)
- Size: ${width}x${height}, run ${seconds} s, first ${warmup} FPS lines dropped
- Load average before / after: ${load_before} / ${load_after}

| Figure | Value |
| --- | --- |
| Median frame rate | ${median} FPS |
| 5th-percentile frame rate | ${p5} FPS |
| Average frame rate after the first frame | ${mean} FPS |
| FPS samples | ${samples} |
| vkcube frame rate | ${cube_rate} FPS |
| Ratio to vkcube (average / vkcube) | ${ratio} |
| Launch to first presented frame | ${first_frame} s |
| Peak resident memory | ${peak_mb} MB |

![frame rate over time](fps.png)
EOF
cat "$out/report.md"

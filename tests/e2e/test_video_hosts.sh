#!/usr/bin/env bash
# scripts/record-video.sh --hosts on real ssh: hosts on loopback addresses (tests/e2e/hosts.sh),
# each with a login directory of its own that gets nothing but what the script sends it. Sixty
# frames at 320x180 in parts of 15, losslessly encoded, must decode to the frames of the one-job
# video whatever happens to the hosts:
# - two hosts share the parts (each draws some), and a part lost on its way back from one is
#   drawn again;
# - a host whose ssh server is stopped before the run and one whose renderer is killed part-way:
#   the other hosts draw their parts, and a line names each;
# - a run interrupted part-way keeps its checked parts, and --resume draws only the others and
#   any kept part cut short; resumed with another CRF, it draws every part again;
# - a renderer that dies on every host: exit code 1, no video, and the message names the part and
#   the hosts that tried it.
# Every host's login directory is left as it was (the program's own cache aside).
#
# The cases run one at a time, each as a test of its own with hosts of its own and its own
# one-job video: test_video_hosts.sh STAGE CASE, with CASE one of: two-hosts, lost-hosts, resume,
# every-host-fails.
source "$(dirname "$0")/lib.sh"
source "$(dirname "$0")/hosts.sh"
CASE=${2:-}

RECORD="$(cd "$(dirname "$0")/../.." && pwd)/scripts/record-video.sh"
SIZE=320x180
FRAMES=60
CHUNK=15
PARTS=$((FRAMES / CHUNK))
unset DISPLAY WAYLAND_DISPLAY
export TMPDIR="$WORK_DIR/tmp"
mkdir -p "$TMPDIR" "$WORK_DIR/out"
export VIDEO_CRF=0

# The run directory the hosts get: the stage's data, and a program that notes each start (its
# frame range) in the host's login directory before it runs the real one. A file kill-renderer
# there kills one start's renderer after its fifth frame; kill-always, every start's; with a file
# black-frames, it sends black frames at once instead (for runs whose frames do not matter).
hosts_stage=$WORK_DIR/hosts-stage
mkdir -p "$hosts_stage"
for data in shaders textures main_scene; do
  ln -s "$STAGE_DIR/$data" "$hosts_stage/$data"
done
ln -s "$STAGE_DIR/solvenne" "$hosts_stage/solvenne.real"
cat >"$hosts_stage/solvenne" <<'EOF'
#!/usr/bin/env bash
echo "$SOLVENNE_CAPTURE_FRAMES" >>"$HOME/renderer-starts"
if [ -e "$HOME/black-frames" ]; then
  width=${SOLVENNE_HEADLESS%x*} height=${SOLVENNE_HEADLESS#*x}
  for ((frame = ${SOLVENNE_CAPTURE_FRAMES%-*}; frame <= ${SOLVENNE_CAPTURE_FRAMES#*-}; frame++)); do
    head -c $((width * height * 4)) /dev/zero
    echo "Captured frame $frame" >&2
  done
  exit 0
fi
if [ -e "$HOME/kill-always" ] || mv "$HOME/kill-renderer" "$HOME/kill-renderer.done" 2>/dev/null; then
  lines=$(mktemp -u "$PWD/lines.XXXXXX")
  mkfifo "$lines"
  ./solvenne.real 2>"$lines" &
  renderer=$!
  frames=0
  while IFS= read -r line; do
    printf '%s\n' "$line" >&2
    case $line in "Captured frame "*) frames=$((frames + 1)) ;; esac
    [ "$frames" -lt 5 ] || kill -KILL "$renderer" 2>/dev/null || true
  done <"$lines"
  rm -f "$lines"
  wait "$renderer"
  exit
fi
exec ./solvenne.real
EOF
chmod +x "$hosts_stage/solvenne"

# Runs the script; its exit code goes to RUN_STATUS, its output to APP_OUT and APP_ERR.
record() {
  RUN_STATUS=0
  env "$@" >"$APP_OUT" 2>"$APP_ERR" || RUN_STATUS=$?
}
starts() {
  cat "$(host_home "$1")/renderer-starts" 2>/dev/null || true
}
forget_starts() {
  local host
  for host in "${HOSTS[@]}"; do
    rm -f "$(host_home "$host")"/renderer-starts "$(host_home "$host")"/kill-*
  done
}
# Nothing left beside the videos, in the temporary directory or in a host's login directory.
expect_no_leftovers() {
  local name=$1 left host
  left=$(find "$WORK_DIR/out" "$TMPDIR" -mindepth 1 ! -name '*.mp4')
  for host in "${HOSTS[@]}"; do
    left+=$(find "$(host_home "$host")" -mindepth 1 ! -path '*/.cache*' ! -name renderer-starts \
      ! -name 'kill-*')
  done
  [ -z "$left" ] || fail "$name: left behind: $left"
}
expect_reference_frames() {
  local name=$1 video=$2 difference
  [ "$RUN_STATUS" = 0 ] || fail "$name: exit code $RUN_STATUS"
  ffmpeg -v error -y -i "$video" -f framemd5 "$WORK_DIR/video.md5" || fail "$name: no readable video"
  difference=$(diff "$WORK_DIR/reference.md5" "$WORK_DIR/video.md5" | head -n 4) ||
    fail "$name: the frames differ from the one-job video's: $difference"
}

# The reference: one job on this machine, made by each case that compares with it (about 15 s of
# a case's 45), so that no case depends on another.
make_reference() {
  local reference=$WORK_DIR/out/reference.mp4
  record STAGE_DIR="$STAGE_DIR" "$RECORD" --frames "1-$FRAMES" "$reference" "$SIZE"
  [ "$RUN_STATUS" = 0 ] || fail "one job: exit code $RUN_STATUS"
  ffmpeg -v error -i "$reference" -f framemd5 "$WORK_DIR/reference.md5" || fail "no reference"
  rm -f "$reference"
}
video=$WORK_DIR/out/video.mp4

case_two_hosts() {
  # Two hosts: each draws some of the parts, and the parts make the one-job video. The first part
  # to leave A is lost on the way (its job counts as done): it is drawn again.
  start_hosts 2
  local A=${HOSTS[0]} B=${HOSTS[1]} started lost
  make_reference
  fail_return "$A"
  started=$SECONDS
  record STAGE_DIR="$hosts_stage" "$RECORD" --hosts "$A,$B" --chunk "$CHUNK" --frames "1-$FRAMES" \
    "$video" "$SIZE"
  expect_reference_frames "two hosts" "$video"
  grep -qF "in $PARTS part(s) with 2 job(s) at once" "$APP_OUT" || fail "two hosts: not $PARTS parts on 2"
  [ -n "$(starts "$A")" ] && [ -n "$(starts "$B")" ] ||
    fail "two hosts: one host drew every part ($A: $(starts "$A" | wc -l), $B: $(starts "$B" | wc -l))"
  lost=$(grep -E "^Try failed: the part did not arrive whole \(frames [0-9]+-[0-9]+\) on $A$" "$APP_ERR") ||
    fail "two hosts: no line names the part lost on its way back from $A"
  [ "$( (starts "$A" && starts "$B") | wc -l)" = $((PARTS + 1)) ] ||
    fail "two hosts: not $((PARTS + 1)) renderer starts: $( (starts "$A" && starts "$B") | tr '\n' ' ')"
  expect_no_leftovers "two hosts"
  echo "ok: two hosts ($A drew $(starts "$A" | wc -l) parts, $B $(starts "$B" | wc -l); $lost;" \
    "$((SECONDS - started)) s)"
}

case_lost_hosts() {
  # One host out of reach from the start, one whose renderer is killed in its first part.
  start_hosts 3
  local A=${HOSTS[0]} B=${HOSTS[1]} C=${HOSTS[2]} started
  make_reference
  stop_host "$C"
  touch "$(host_home "$B")/kill-renderer"
  started=$SECONDS
  record STAGE_DIR="$hosts_stage" "$RECORD" --hosts "$A,$B,$C" --chunk "$CHUNK" \
    --frames "1-$FRAMES" "$video" "$SIZE"
  expect_reference_frames "lost hosts" "$video"
  grep -qE "^Host $C is out of reach" "$APP_ERR" || fail "lost hosts: no line names $C"
  grep -qE "^Try failed: the renderer \(solvenne\) exited with code 137 after [0-9]+ of $CHUNK frames \(frames [0-9]+-[0-9]+\) on $B$" \
    "$APP_ERR" || fail "lost hosts: no line names the renderer killed on $B"
  [ -n "$(starts "$C")" ] && fail "lost hosts: $C drew frames"
  expect_no_leftovers "lost hosts"
  echo "ok: lost hosts ($(grep -E '^(Host|Try failed)' "$APP_ERR" | tr '\n' ' ')$((SECONDS - started)) s)"
}

case_resume() {
  # Interrupted (as by Ctrl-C, to the script's whole process group) once two parts are kept, then
  # resumed: with another CRF, every part is drawn again; as before, with one kept part cut
  # short, the other kept parts are not drawn again.
  start_hosts 2
  local A=${HOSTS[0]} B=${HOSTS[1]} parts_dir=$WORK_DIR/out/.video.mp4.parts waited=0 kept drawn part
  local range short size
  make_reference
  set -m
  STAGE_DIR="$hosts_stage" "$RECORD" --hosts "$A,$B" --chunk "$CHUNK" --frames "1-$FRAMES" \
    "$video" "$SIZE" >"$APP_OUT" 2>"$APP_ERR" &
  APP_PID=$!
  set +m
  until [ "$(find "$parts_dir" -name 'part-*.mp4' 2>/dev/null | wc -l)" -ge 2 ]; do
    kill -0 "$APP_PID" 2>/dev/null || fail "interrupted: the run ended before two parts were kept"
    sleep 0.2
    waited=$((waited + 1))
    [ "$waited" -lt 600 ] || fail "interrupted: no two parts kept within 120 s"
  done
  kill -INT -- "-$APP_PID"
  RUN_STATUS=0
  wait "$APP_PID" || RUN_STATUS=$?
  APP_PID=""
  [ "$RUN_STATUS" = 130 ] || fail "interrupted: exit code $RUN_STATUS, expected 130"
  [ ! -e "$video" ] || fail "interrupted: a video was left"
  kept=$(find "$parts_dir" -name 'part-*.mp4' -printf '%f\n' | sort)
  [ -n "$kept" ] && [ "$(wc -l <<<"$kept")" -lt "$PARTS" ] || fail "interrupted: kept parts: '$kept'"
  grep -qF "Kept $(wc -l <<<"$kept") of $PARTS checked parts in $parts_dir" "$APP_ERR" ||
    fail "interrupted: the kept parts were not named"
  cp -a "$parts_dir" "$WORK_DIR/kept"

  # Another CRF makes other parts: none of the kept ones is joined. (Black frames: this video is
  # not compared.)
  forget_starts
  touch "$(host_home "$A")/black-frames" "$(host_home "$B")/black-frames"
  record VIDEO_CRF=1 STAGE_DIR="$hosts_stage" "$RECORD" --resume --hosts "$A,$B" --chunk "$CHUNK" \
    --frames "1-$FRAMES" "$video" "$SIZE"
  rm "$(host_home "$A")/black-frames" "$(host_home "$B")/black-frames"
  [ "$RUN_STATUS" = 0 ] || fail "resumed with another CRF: exit code $RUN_STATUS"
  grep -qxF "The parts in $parts_dir are of another crf: every part is drawn again." "$APP_ERR" ||
    fail "resumed with another CRF: no line says the kept parts are of another CRF"
  drawn=$( (starts "$A" && starts "$B") | sort)
  [ "$(wc -l <<<"$drawn")" = "$PARTS" ] ||
    fail "resumed with another CRF: the renderers started for only: $drawn"
  echo "ok: resumed with another CRF (drew $(tr '\n' ' ' <<<"$drawn"))"
  rm -f "$video"

  # As interrupted, with the first kept part cut to half its length.
  mv "$WORK_DIR/kept" "$parts_dir"
  short=$(head -n 1 <<<"$kept")
  size=$(stat -c %s "$parts_dir/$short")
  truncate -s $((size / 2)) "$parts_dir/$short"
  forget_starts
  record STAGE_DIR="$hosts_stage" "$RECORD" --resume --hosts "$A,$B" --chunk "$CHUNK" \
    --frames "1-$FRAMES" "$video" "$SIZE"
  expect_reference_frames "resumed" "$video"
  drawn=$( (starts "$A" && starts "$B") | sort)
  [ "$(wc -l <<<"$drawn")" = $((PARTS - $(wc -l <<<"$kept") + 1)) ] ||
    fail "resumed: $(wc -l <<<"$kept") of $PARTS parts kept, one cut short, but the renderers started for: $drawn"
  for part in $kept; do
    range=${part#part-}
    range=${range%.mp4}
    if [ "$part" = "$short" ]; then
      grep -qxF "$range" <<<"$drawn" || fail "resumed: the kept $part, cut short, was not drawn again"
    else
      ! grep -qxF "$range" <<<"$drawn" || fail "resumed: the kept $part was drawn again"
    fi
  done
  [ ! -e "$parts_dir" ] || fail "resumed: the parts directory was left"
  expect_no_leftovers "resumed"
  echo "ok: interrupted and resumed (kept $(tr '\n' ' ' <<<"$kept")cut $short short, drew" \
    "$(tr '\n' ' ' <<<"$drawn"))"
}

case_every_host_fails() {
  # A renderer that dies on every host: every try of a part fails, and the run with it.
  start_hosts 2
  local A=${HOSTS[0]} B=${HOSTS[1]} message
  touch "$(host_home "$A")/kill-always" "$(host_home "$B")/kill-always"
  record STAGE_DIR="$hosts_stage" "$RECORD" --hosts "$A,$B" --chunk "$CHUNK" --frames "1-$FRAMES" \
    "$video" "$SIZE"
  [ "$RUN_STATUS" = 1 ] || fail "every host fails: exit code $RUN_STATUS, expected 1"
  [ ! -e "$video" ] || fail "every host fails: a video was left"
  message=$(grep -E '^FAILED: part frames [0-9]+-[0-9]+ failed on each of its 3 tries' "$APP_ERR") ||
    fail "every host fails: no message that names the part"
  grep -qF "$A: the renderer (solvenne) exited with code 137" <<<"$message" &&
    grep -qF "$B: the renderer (solvenne) exited with code 137" <<<"$message" ||
    fail "every host fails: the hosts were not named: $message"
  expect_no_leftovers "every host fails"
  echo "ok: every host fails ($message)"
}

case $CASE in
two-hosts | lost-hosts | resume | every-host-fails)
  "case_${CASE//-/_}"
  ;;
*) fail "usage: $0 STAGE CASE (two-hosts, lost-hosts, resume, every-host-fails)" ;;
esac
echo "PASS"

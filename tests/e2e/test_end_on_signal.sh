#!/usr/bin/env bash
# SIGTERM and SIGINT (Ctrl-C) end a run the way Escape does: the frame loop stops, the program
# exits with code 0 within seconds, writes its pipeline cache and leaves nothing in TMPDIR, where
# live reload's compiles keep a private directory of the run. Headless: no display is needed.
# (The shader compiler's own cases of that directory, an exit with code 0 or 1, are in
# tests/unit/ShaderCompilerTest.cpp.)
source "$(dirname "$0")/lib.sh"
unset DISPLAY WAYLAND_DISPLAY

RUN_DIR=$(copy_stage)
SRC="$WORK_DIR/src"
cp -r "$(cat "$STAGE_DIR/shaders/source-directory")" "$SRC"
echo "$SRC" >"$RUN_DIR/shaders/source-directory"
CACHE_FILE="$XDG_CACHE_HOME/solvenne/pipeline-cache.bin"

for signal in TERM INT; do
  tmp="$WORK_DIR/tmp-$signal"
  mkdir -p "$tmp"
  rm -f "$CACHE_FILE"
  start_app_via env TMPDIR="$tmp" SOLVENNE_HEADLESS=320x180 SOLVENNE_SHADER_RELOAD=1 \
    "$STAGE_DIR/solvenne"
  wait_for_output "^Shader reload: watching $SRC\$" 120
  wait_for_frames 1 120
  # One compile of a save, ended: the run's directory under TMPDIR holds its files.
  echo "// saved again on SIG$signal" >>"$SRC/particles.comp"
  wait_for_output '^Shader reload: particles\.comp: rebuilt' 60
  wait_for_frames 1 60
  left=$(find "$tmp" -mindepth 1 -maxdepth 1 -name 'solvenne-*' | head -n 1)
  [ -n "$left" ] || fail "SIG$signal: no directory of the run in TMPDIR before the signal"
  [ ! -e "$CACHE_FILE" ] || fail "SIG$signal: the pipeline cache was written before the end"

  kill -s "$signal" "$APP_PID"
  wait_app 20
  [ "$APP_STATUS" = 0 ] || fail "SIG$signal: exit code $APP_STATUS, expected 0"
  left=$(find "$tmp" -mindepth 1 | head -n 3)
  [ -z "$left" ] || fail "SIG$signal: left behind in TMPDIR: $left"
  [ -s "$CACHE_FILE" ] || fail "SIG$signal: no pipeline cache written at the end"
  [ -z "$(app_errors)" ] || fail "SIG$signal: unexpected standard error: $(app_errors | head -n 3)"
  grep -c '^Shader reload: particles\.comp: rebuilt' "$APP_OUT" | grep -qx 1 ||
    fail "SIG$signal: expected one reload"
  echo "ok: SIG$signal"
done
echo "PASS"

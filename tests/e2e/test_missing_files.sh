#!/usr/bin/env bash
# A missing run-time file ends the run with its message and exit code 1.
source "$(dirname "$0")/lib.sh"

expect_failure() {
  local name=$1 remove=$2 pattern=$3 stdoutPattern=${4:-}
  local dir
  dir=$(copy_stage)
  rm -f "$dir/$remove"
  start_app "$dir"
  wait_app 120
  [ "$APP_STATUS" = 1 ] || fail "$name: exit code $APP_STATUS, expected 1"
  app_errors | grep -qE "$pattern" || fail "$name: no '$pattern' on standard error"
  if [ -n "$stdoutPattern" ]; then
    grep -qF -- "$stdoutPattern" "$APP_OUT" || fail "$name: no '$stdoutPattern' on standard output"
  fi
  rm -rf "$dir"
  echo "ok: $name"
}

expect_failure "missing shader" shaders/standard.frag.spv '^failed to open file!$'
expect_failure "missing compute shader" shaders/particles.comp.spv '^failed to open file!$'
texture=$(cd "$STAGE_DIR" && ls main_scene/export/textures/*.png | head -n 1)
expect_failure "missing texture" "$texture" "^Failed to load texture image: $texture\$" \
  "\"$WORK_DIR/stage/$texture\""
expect_failure "missing sand texture" textures/sand/sand_albedo.jpg \
  '^Failed to load texture image: textures/sand/sand_albedo.jpg$'
expect_failure "missing sky face" textures/skybox/py.png \
  "^Failed to load texture image: $WORK_DIR/stage/textures/skybox/py.png\$" \
  "\"$WORK_DIR/stage/textures/skybox/py.png\""

# A missing scene file: its own line, then the parse error, and nothing else.
dir=$(copy_stage)
rm -f "$dir/main_scene/export/scene.json"
start_app "$dir"
wait_app 120
[ "$APP_STATUS" = 1 ] || fail "missing scene.json: exit code $APP_STATUS"
errors=$(app_errors)
[ "$(echo "$errors" | head -n 1)" = "Failed to open scene.json" ] ||
  fail "missing scene.json: first line is not 'Failed to open scene.json'"
echo "$errors" | sed -n 2p | grep -q 'parse error' || fail "missing scene.json: no parse error"
echo "PASS"

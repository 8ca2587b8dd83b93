#!/usr/bin/env bash
# A missing run-time file, or a compiled shader that does not fit its pipeline, ends the run with
# its message and exit code 1.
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

# A compiled shader in the run directory that does not fit its pipeline is refused before the
# driver sees it, naming the file and the mismatch: an input no stage writes, a descriptor the
# layout lacks. Nothing is drawn.
glslc=$(command -v glslc) || fail "glslc is not installed"
mismatch() {
  local name=$1 file=$2 source=$3 pattern=$4
  local dir
  dir=$(copy_stage)
  printf '%s\n' "$source" >"$WORK_DIR/mismatch.frag"
  "$glslc" --target-env=vulkan1.0 "$WORK_DIR/mismatch.frag" -o "$dir/shaders/$file" ||
    fail "$name: the test shader did not compile"
  RUN_DIR=$dir start_app_via env SOLVENNE_VALIDATION=1 "$STAGE_DIR/solvenne"
  wait_app 120
  [ "$APP_STATUS" = 1 ] || fail "$name: exit code $APP_STATUS, expected 1"
  local errors
  errors=$(app_errors)
  [ "$(echo "$errors" | wc -l)" = 1 ] || fail "$name: expected one message, got: $errors"
  echo "$errors" | grep -qE "^shaders/$file does not fit its pipeline: .*$pattern" ||
    fail "$name: the message does not name the file and '$pattern': $errors"
  ! grep -q '^FPS: ' "$APP_OUT" || fail "$name: frames were drawn"
  rm -rf "$dir"
  echo "ok: $name: $errors"
}
mismatch "terrain input no stage writes" terrain.frag.spv '#version 450
layout(location = 7) in vec4 extra;
layout(location = 0) out vec4 outColor;
void main() { outColor = extra; }' 'location 7'
mismatch "sky descriptor the layout lacks" skybox.frag.spv '#version 450
layout(location = 0) in vec3 inDirection;
layout(binding = 9) uniform sampler2D extra;
layout(location = 0) out vec4 outColor;
void main() { outColor = texture(extra, inDirection.xy); }' 'binding 9'
echo "PASS"

#!/usr/bin/env bash
# SOLVENNE_SHADER_RELOAD=1: a terrain fragment shader saved while the program runs shows in the
# picture, and so does the shadow pass's vertex shader; a broken one (a syntax error, a binding
# the pipeline lacks, an input the stage before does not write) keeps the picture and prints why,
# the compiler's error with file and line, and fixing it reloads again; the compute shader
# reloads too; a header the program also compiles asks for a rebuild. A run directory that
# refuses the new SPIR-V gives a warning, and a later save of another stage of the same pipeline
# keeps the change. Under the validation layer with synchronization checks, which report
# nothing. A run directory whose sources cannot be found gives one warning and runs on.
source "$(dirname "$0")/lib.sh"
use_private_display 640x360
validation_env

RUN_DIR=$(copy_stage)
SRC="$WORK_DIR/src"
cp -r "$(cat "$STAGE_DIR/shaders/source-directory")" "$SRC"
echo "$SRC" >"$RUN_DIR/shaders/source-directory"

# Share of the window's pixels in one exact colour (percent).
colour_share() {
  local window="$WORK_DIR/window.png"
  screenshot "$window"
  convert "$window" -fill black +opaque "$1" -fill white -opaque "$1" -colorspace Gray \
    -format '%[fx:100*mean]' info:
}

# Saves the terrain fragment shader as editors often do: a new file renamed over the old.
save_terrain_frag() {
  cat >"$SRC/terrain.frag.new"
  mv "$SRC/terrain.frag.new" "$SRC/terrain.frag"
}

# Waits until standard output holds count lines matching a pattern.
wait_for_lines() {
  local pattern=$1 count=$2 waited=0
  while [ "$(grep -cE "$pattern" "$APP_OUT" 2>/dev/null || true)" -lt "$count" ]; do
    kill -0 "$APP_PID" 2>/dev/null || fail "the program ended before $count lines '$pattern'"
    sleep 0.5
    waited=$((waited + 1))
    [ "$waited" -lt 120 ] || fail "no $count lines '$pattern' within 60s"
  done
}

# Share of the pixels (percent) that differ between two pictures of the window. Pictures that
# cannot be compared fail the test rather than count as equal.
changed_share() {
  local pixels status=0 size
  pixels=$(compare -metric AE -fuzz 6% "$1" "$2" null: 2>&1) || status=$?
  pixels=${pixels%% *}
  [ "$status" -le 1 ] && [[ "$pixels" =~ ^[0-9.e+]+$ ]] ||
    fail "could not compare $1 with $2: $pixels"
  size=$(identify -format '%w %h' "$1")
  awk -v p="$pixels" -v s="$size" 'BEGIN { split(s, d, " "); printf "%.3f", 100 * p / (d[1] * d[2]) }'
}

constant_colour() {
  printf '#version 450\nlayout(location = 0) out vec4 outColor;\nvoid main() {\n  outColor = %s;\n}\n' "$1"
}

# Root writes into a read-only directory all the same: the program runs without the capabilities
# that override file permissions, as any other user would.
as_any_user=()
[ "$(id -u)" != 0 ] || as_any_user=(setpriv --bounding-set=-dac_override,-dac_read_search)
start_app_via "${as_any_user[@]}" env SOLVENNE_SHADER_RELOAD=1 "$STAGE_DIR/solvenne"
wait_for_output "^Shader reload: watching $SRC\$" 120
wait_for_frames 1 120
tap_key F1 # free flight: the view holds still
tap_key F4 # particles hidden
wait_for_frames 1 60
before=$(colour_share magenta)
echo "magenta before the reload: $before %"

# The shadow pass's vertex shader, every caster moved sideways in light space: the shadows move
# in the picture. The shadow map is drawn again only when something it is drawn from changes,
# and its swapped pipeline is such a thing. Two pictures before the save tell how much of the
# picture changes between frames by itself.
screenshot "$WORK_DIR/still.png"
wait_for_frames 2 60
screenshot "$WORK_DIR/before-shadow.png"
sed 's/^\( *\)gl_Position = shadow\.lightModel \* vec4(inPosition, 1\.0);$/&\n\1gl_Position.x += 0.5;/' \
  "$SRC/sm_standard.vert" >"$SRC/sm_standard.vert.new"
grep -q 'gl_Position.x += 0.5;' "$SRC/sm_standard.vert.new" || fail "sm_standard.vert has another form"
mv "$SRC/sm_standard.vert.new" "$SRC/sm_standard.vert"
wait_for_output '^Shader reload: sm_standard\.vert: rebuilt the shadow pipeline in [0-9.]+ s$' 60
wait_for_frames 2 60
screenshot "$WORK_DIR/after-shadow.png"
still=$(changed_share "$WORK_DIR/still.png" "$WORK_DIR/before-shadow.png")
moved=$(changed_share "$WORK_DIR/before-shadow.png" "$WORK_DIR/after-shadow.png")
echo "pixels changed between frames: $still %, by the moved shadows: $moved %"
awk -v s="$still" -v m="$moved" 'BEGIN { exit !(m > 1 && m > 4 * s) }' ||
  fail "the shadows did not move ($moved % of the pixels changed, $still % between frames)"

# A constant colour: the ground turns magenta. The write races the frame loop, so the test waits
# for the reload line, then for frames drawn after it.
constant_colour 'vec4(1.0, 0.0, 1.0, 1.0)' | save_terrain_frag
wait_for_output '^Shader reload: terrain\.frag: rebuilt the terrain and terrain wireframe pipelines in [0-9.]+ s$' 60
grep '^Shader reload: terrain' "$APP_OUT"
wait_for_frames 2 60
magenta=$(colour_share magenta)
echo "magenta after the reload: $magenta %"
awk -v b="$before" -v a="$magenta" 'BEGIN { exit !(b < 1 && a > 20) }' ||
  fail "the ground did not turn magenta ($before % before, $magenta % after)"
# The new SPIR-V replaced the run directory's file, so the next start there uses it.
glslc --target-env=vulkan1.0 -O -I "$SRC/include" "$SRC/terrain.frag" -o "$WORK_DIR/expected.spv"
cmp -s "$WORK_DIR/expected.spv" "$RUN_DIR/shaders/terrain.frag.spv" ||
  fail "the run directory's terrain.frag.spv is not the new shader"

# A syntax error on line 4: the error with file and line, and the picture stays.
printf '#version 450\nlayout(location = 0) out vec4 outColor;\nvoid main() {\n  outColor = vec4(0.0, 1.0, 0.0 1.0);\n}\n' |
  save_terrain_frag
wait_for_output 'terrain\.frag:4: error' 60 "$APP_ERR"
wait_for_output '^Shader reload: the previous pipelines stay' 60 "$APP_ERR"
# A shader that compiles but reads a binding the terrain's layout does not have: the driver would
# take it without a word, so the program refuses it.
printf '#version 450\nlayout(location = 0) out vec4 outColor;\nlayout(binding = 11) uniform sampler2D extra;\nvoid main() {\n  outColor = texture(extra, vec2(0.5));\n}\n' |
  save_terrain_frag
wait_for_output 'terrain\.frag does not fit the terrain pipeline: it uses binding 11' 60 "$APP_ERR"
# An input that the tessellation evaluation stage does not write: undefined values in the
# picture, so the program refuses it.
printf '#version 450\nlayout(location = 0) out vec4 outColor;\nlayout(location = 7) in vec3 x;\nvoid main() {\n  outColor = vec4(x, 1.0);\n}\n' |
  save_terrain_frag
waited=0
while ! grep -q 'location 7' "$APP_ERR" && [ "$(grep -c '^Shader reload: terrain\.frag: rebuilt' "$APP_OUT")" -lt 2 ]; do
  kill -0 "$APP_PID" 2>/dev/null || fail "the program ended after the location 7 save"
  sleep 0.5
  waited=$((waited + 1))
  [ "$waited" -lt 120 ] || fail "no outcome of the location 7 save within 60s"
done
[ "$(grep -c '^Shader reload: terrain\.frag: rebuilt' "$APP_OUT")" -lt 2 ] ||
  fail "a fragment input no stage writes was taken: $(grep '^Shader reload: terrain' "$APP_OUT" | tail -n 1)"
grep -q 'terrain\.frag does not fit the terrain pipeline: the fragment stage reads location 7, which the tessellation evaluation stage does not write' "$APP_ERR" ||
  fail "the refusal does not name both stages and the location"
wait_for_frames 2 60
kept=$(colour_share magenta)
echo "magenta after the broken saves: $kept %"
awk -v a="$magenta" -v k="$kept" 'BEGIN { exit !(k > a - 2 && k < a + 2) }' ||
  fail "the picture changed after a broken save ($magenta % magenta before, $kept % after)"
cmp -s "$WORK_DIR/expected.spv" "$RUN_DIR/shaders/terrain.frag.spv" ||
  fail "a broken save replaced the run directory's SPIR-V"

# Fixed and saved again: it reloads.
constant_colour 'vec4(0.0, 1.0, 1.0, 1.0)' | save_terrain_frag
wait_for_lines '^Shader reload: terrain\.frag: rebuilt' 2
wait_for_frames 2 60
cyan=$(colour_share cyan)
echo "cyan after the fix: $cyan %"
awk -v c="$cyan" -v a="$magenta" 'BEGIN { exit !(c > a - 2) }' || fail "the fix did not show"

# The particle simulation's compute shader reloads too.
echo "// saved again" >>"$SRC/particles.comp"
wait_for_output '^Shader reload: particles\.comp: rebuilt the particle simulation pipeline in' 60
wait_for_frames 1 60

# A header compiled into the program as well: one message, nothing reloads.
echo "// touched" >>"$SRC/include/records.h"
wait_for_output 'include/records\.h is compiled into the program as well' 60 "$APP_ERR"
wait_for_frames 1 60

# The run directory refuses the new SPIR-V: a warning, and the pipeline draws the new shader. A
# save of another stage of the same pipeline then keeps it (the run directory still holds the
# cyan one).
chmod a-w "$RUN_DIR/shaders"
constant_colour 'vec4(1.0, 1.0, 0.0, 1.0)' | save_terrain_frag
wait_for_lines '^Shader reload: terrain\.frag: rebuilt' 3
wait_for_output '^Warning: .*terrain\.frag\.spv was not replaced' 60 "$APP_ERR"
echo "// saved again" >>"$SRC/terrain.tese"
wait_for_output '^Shader reload: terrain\.tese: rebuilt the terrain and terrain wireframe pipelines' 60
wait_for_frames 2 60
yellow=$(colour_share yellow)
echo "yellow after saving the evaluation stage: $yellow %"
chmod u+w "$RUN_DIR/shaders"
awk -v y="$yellow" -v a="$magenta" 'BEGIN { exit !(y > a - 2) }' ||
  fail "the second save undid the first ($yellow % yellow)"
quit_app
[ "$APP_STATUS" = 0 ] || fail "exit code $APP_STATUS"
[ -z "$(validation_messages)" ] || fail "the validation layer reported messages"
[ "$(grep -c '^Shader reload: .*rebuilt' "$APP_OUT")" = 6 ] || fail "a header change reloaded"
unexpected=$(app_errors | grep -v -e '^Shader reload: ' -e 'terrain\.frag:' -e '^[0-9]* errors\? generated' \
  -e '^Warning: .*terrain\.[a-z]*\.spv was not replaced' || true)
[ -z "$unexpected" ] || fail "unexpected messages on standard error: $unexpected"

# Without its sources: one warning, and the run goes on.
rm "$RUN_DIR/shaders/source-directory"
start_app_via env SOLVENNE_SHADER_RELOAD=1 "$STAGE_DIR/solvenne"
wait_for_frames 1 120
quit_app
[ "$APP_STATUS" = 0 ] || fail "exit code $APP_STATUS without sources"
[ "$(app_errors | wc -l)" = 1 ] || fail "expected one warning without sources"
app_errors | grep -q '^Warning: SOLVENNE_SHADER_RELOAD is off for this run: .*source-directory is missing' ||
  fail "the warning does not say why reload is off"
echo "PASS"

#!/usr/bin/env bash
# Scenes of the user's own (SOLVENNE_SCENE): placed OBJ and glTF models, headless, under the
# validation layer with its synchronization checks.
# - many: more objects than a fixed descriptor pool once held (192), all placed copies of one model;
# - gltf: a model converted from OBJ to glTF (gltfpack) draws the picture of the OBJ model, both
#   placed the same way; the published sample models draw; a placed, turned and scaled glTF box matches its reference picture
#   (PICTURE_UPDATE=1 writes it anew, for a change to the picture that is meant);
# - bad: broken scene files and models end the run with one line naming the file, exit code 1.
# ctest cases: many gltf bad
source "$(dirname "$0")/lib.sh"
repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/scripts/pictures.sh"
validation_env
unset DISPLAY WAYLAND_DISPLAY
stage_export="$STAGE_DIR/main_scene/export"
reference="$repo/tests/data/own_scene_pictures/placed-box.png"

# A scene directory with its own camera, held still, and no fire: SCENE_DIR.
new_scene() {
  SCENE_DIR="$WORK_DIR/$1"
  rm -rf "$SCENE_DIR"
  mkdir -p "$SCENE_DIR/export"
  echo '[]' >"$SCENE_DIR/export/particles.json"
  cat >"$SCENE_DIR/camera.json" <<'JSON'
{
  "camera_params": {"aspect": 1.777778, "far": 4000.0, "fovy": 0.872665, "near": 0.2},
  "keyframes": [
    {"frame": 0, "location": [0, 4, 10], "rotation_euler": [-0.2, 0, 0]},
    {"frame": 100, "location": [0, 4, 10], "rotation_euler": [-0.2, 0, 0]}
  ]
}
JSON
}

# Draws frame 3 of the scene directory at 640x360 into OUT/frame-000003.png; the exit code goes to
# APP_STATUS.
draw_scene() {
  local scene=$1 out=$2
  mkdir -p "$out"
  start_app_via env SOLVENNE_SCENE="$scene" SOLVENNE_HEADLESS=640x360 SOLVENNE_CAPTURE_FRAMES=3 \
    SOLVENNE_CAPTURE_FAST_FORWARD=1 SOLVENNE_CAPTURE_DIR="$out" "$STAGE_DIR/solvenne"
  wait_app 180
}

expect_clean_run() {
  local what=$1
  [ "$APP_STATUS" = 0 ] || fail "$what: exit code $APP_STATUS"
  [ -z "$(validation_messages)" ] || fail "$what: validation messages: $(validation_messages | head -n 3)"
  [ -z "$(app_errors)" ] || fail "$what: unexpected standard error: $(app_errors | head -n 3)"
}

case_many() {
  new_scene many
  ln -s "$stage_export/obelisks.obj" "$SCENE_DIR/export/obelisks.obj"
  ln -s "$stage_export/textures" "$SCENE_DIR/export/textures"
  python3 - "$SCENE_DIR/export/scene.json" <<'PY'
import json, sys
entries = [{"obj_file": "obelisks.obj",
            "textures": ["textures/sandstone_albedo.png", "", "textures/sandstone_normal.png"],
            "position": [(i % 20) * 6 - 60, 0, -(i // 20) * 6 - 10],
            "rotation": [0, i * 7, 0], "scale": 0.3} for i in range(300)]
json.dump(entries, open(sys.argv[1], "w"))
PY
  draw_scene "$SCENE_DIR" "$WORK_DIR/many-out"
  expect_clean_run "300 objects"
  [ -f "$WORK_DIR/many-out/frame-000003.png" ] || fail "300 objects: frame 3 was not captured"
  echo "ok: 300 placed objects"
}

case_gltf() {
  command -v gltfpack >/dev/null || fail "gltfpack is not installed (./setup.sh test installs it)"
  # The generated columns with their colour texture, as OBJ and as glTF. gltfpack takes no normal
  # map from an OBJ material, so both draw with a flat one; the glTF's roughness is the one whose
  # specular lobe is the OBJ material's (shininess 16).
  local models="$WORK_DIR/models"
  mkdir -p "$models/textures"
  cp "$stage_export/textures/sandstone_albedo.png" "$models/textures/"
  convert -size 4x4 'xc:rgb(128,128,255)' "$models/textures/flat_normal.png"
  { echo "mtllib stone.mtl"; echo "usemtl stone"; cat "$stage_export/columns.obj"; } >"$models/columns.obj"
  printf 'newmtl stone\nKd 1 1 1\nmap_Kd textures/sandstone_albedo.png\n' >"$models/stone.mtl"
  gltfpack -noq -i "$models/columns.obj" -o "$models/columns.gltf" >/dev/null ||
    fail "gltfpack could not convert the columns"
  python3 - "$models/columns.gltf" <<'PY'
import json, sys
model = json.load(open(sys.argv[1]))
model["materials"][0]["pbrMetallicRoughness"]["roughnessFactor"] = (2 / 18) ** 0.25
json.dump(model, open(sys.argv[1], "w"))
PY
  local placement='"position": [14, 0, 30], "rotation": [0, 25, 0], "scale": 0.5'
  local kind
  for kind in obj gltf; do
    new_scene "$kind"
    cp -r "$models/." "$SCENE_DIR/export/"
  done
  echo "[{\"obj_file\": \"columns.obj\", \"textures\": [\"textures/sandstone_albedo.png\", \"\", \"textures/flat_normal.png\"], $placement}]" \
    >"$WORK_DIR/obj/export/scene.json"
  echo "[{\"gltf_file\": \"columns.gltf\", $placement}]" >"$WORK_DIR/gltf/export/scene.json"
  for kind in obj gltf; do
    draw_scene "$WORK_DIR/$kind" "$WORK_DIR/$kind-out"
    expect_clean_run "the columns as $kind"
  done
  local limit=${PICTURE_REGION_LIMIT:-3} worst mean column row
  read -r worst mean column row < <(compare_pictures "$WORK_DIR/obj-out/frame-000003.png" \
    "$WORK_DIR/gltf-out/frame-000003.png" "$WORK_DIR/diff-columns.png") ||
    fail "the columns' pictures could not be compared"
  awk -v w="$worst" -v l="$limit" 'BEGIN { exit !(w <= l) }' ||
    fail "the glTF columns differ from the OBJ columns by $worst/255 in region $column, $row"
  echo "ok: the glTF columns draw the OBJ columns' picture (largest region difference $worst/255)"

  # The published sample models, side by side: each is read and drawn.
  new_scene samples
  cp -r "$repo/tests/data/gltf/BoxTextured" "$repo/tests/data/gltf/BoxAnimated" \
    "$repo/tests/data/gltf/TextureCoordinateTest" "$SCENE_DIR/export/"
  cat >"$SCENE_DIR/export/scene.json" <<'JSON'
[{"gltf_file": "BoxTextured/BoxTextured.gltf", "position": [-3, 2, 0]},
 {"gltf_file": "BoxAnimated/BoxAnimated.gltf", "position": [3, 1, 0]},
 {"gltf_file": "TextureCoordinateTest/TextureCoordinateTest.gltf", "position": [0, 3, 2]}]
JSON
  draw_scene "$SCENE_DIR" "$WORK_DIR/samples-out"
  expect_clean_run "the sample models"
  grep -qxF "$SCENE_DIR/export/BoxAnimated/BoxAnimated.gltf: animations left out, the rest pose is drawn" \
    "$APP_OUT" || fail "the sample models: no line saying the animations are left out"
  echo "ok: the sample models draw"

  new_scene box
  cp -r "$repo/tests/data/gltf/BoxTextured" "$SCENE_DIR/export/"
  echo '[{"gltf_file": "BoxTextured/BoxTextured.gltf", "position": [0, 2.5, 0], "rotation": [20, 35, 0], "scale": 3}]' \
    >"$SCENE_DIR/export/scene.json"
  draw_scene "$SCENE_DIR" "$WORK_DIR/box-out"
  expect_clean_run "the placed box"
  if [ "${PICTURE_UPDATE:-0}" = 1 ]; then
    cp "$WORK_DIR/box-out/frame-000003.png" "$reference"
    echo "wrote $reference"
  fi
  read -r worst mean column row < <(compare_pictures "$reference" "$WORK_DIR/box-out/frame-000003.png" \
    "$WORK_DIR/diff-box.png") || fail "the placed box could not be compared with its reference"
  awk -v w="$worst" -v l="$limit" 'BEGIN { exit !(w <= l) }' ||
    fail "the placed box differs from its reference by $worst/255 in region $column, $row"
  echo "ok: the placed glTF box matches its reference (largest region difference $worst/255)"
}

case_bad() {
  local box="$repo/tests/data/gltf/BoxTextured/BoxTextured.gltf"
  local name scene model pattern
  while IFS='|' read -r name scene model pattern; do
    new_scene bad
    echo "$scene" >"$SCENE_DIR/export/scene.json"
    if [ -n "$model" ]; then
      python3 - "$box" "$SCENE_DIR/export/model.gltf" "$model" <<'PY'
import json, sys
model = json.load(open(sys.argv[1]))
change = sys.argv[3]
if change == "draco":
    model["extensionsUsed"] = model["extensionsRequired"] = ["KHR_draco_mesh_compression"]
elif change == "escape":
    model["images"][0] = {"uri": "../../../../etc/passwd.png"}
elif change == "index":
    model["accessors"][model["meshes"][0]["primitives"][0]["indices"]]["count"] = 999999
json.dump(model, open(sys.argv[2], "w"))
PY
    fi
    draw_scene "$SCENE_DIR" "$WORK_DIR/bad-out"
    [ "$APP_STATUS" = 1 ] || fail "$name: exit code $APP_STATUS, expected 1"
    [ -z "$(validation_messages)" ] || fail "$name: validation messages: $(validation_messages | head -n 3)"
    [ "$(app_errors | wc -l)" = 1 ] || fail "$name: not one line on standard error: $(app_errors)"
    app_errors | grep -qF -- "$pattern" || fail "$name: '$(app_errors)' lacks '$pattern'"
    echo "ok: $name: $(app_errors)"
  done <<'CASES'
an entry of the wrong shape|[{"obj_file": 5}]||scene.json: entry 0 field "obj_file" must be a string, not a number
an entry without textures|[{"obj_file": "a.obj"}]||scene.json: entry 0 has no "textures"
a required extension|[{"gltf_file": "model.gltf"}]|draco|KHR_draco_mesh_compression
an image outside the scene|[{"gltf_file": "model.gltf"}]|escape|leaves the scene directory
an accessor past its buffer|[{"gltf_file": "model.gltf"}]|index|run past the end of buffer view
a missing model|[{"gltf_file": "none.glb", "position": [1, 2, 3]}]||none.glb
CASES
}

case "${2:-all}" in
many) case_many ;;
gltf) case_gltf ;;
bad) case_bad ;;
all)
  case_many
  case_gltf
  case_bad
  ;;
*) fail "unknown case '$2'" ;;
esac
echo "PASS"

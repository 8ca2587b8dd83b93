# Sourced by the picture test and by update-reference-pictures.sh: the pinned frames of the camera
# path, how they are captured and how two pictures are compared.

PICTURE_SIZE=640x360
PICTURE_DIR_IN_REPO=tests/data/pictures

# Frame number and what it shows. The switch keys are pressed at the start of their frame and
# pressed again a few frames later, so each switch is seen on its own.
PICTURE_FRAMES=(3 96 124 132 140 148 156 330 420 510)
PICTURE_KEYS="120:F3,128:F3,128:F5,136:F5,136:F2,144:F2,144:F4,152:F4,152:F1,160:F1"
picture_description() {
  case "$1" in
  3) echo "the start of the camera path" ;;
  96) echo "the approach to the ruins" ;;
  124) echo "shadows off (F3)" ;;
  132) echo "lighting without textures (F5)" ;;
  140) echo "terrain wireframe (F2)" ;;
  148) echo "particles off (F4)" ;;
  156) echo "free flight, camera held (F1)" ;;
  330) echo "the circle around the ruins, toward the sun" ;;
  420) echo "the circle, the far side" ;;
  510) echo "leaving the ruins" ;;
  *) echo "frame $1" ;;
  esac
}

# capture_pictures STAGE_DIR OUT_DIR: runs the program once on a private virtual display of
# PICTURE_SIZE with the capture switches, drawing only the pinned frames (the others are
# fast-forwarded: simulated, not drawn); the pictures land in OUT_DIR as frame-NNNNNN.png and
# the program's output in OUT_DIR/stdout.txt and OUT_DIR/stderr.txt. Returns its exit code.
capture_pictures() {
  local stage=$1 out=$2 frames
  frames=$(
    IFS=,
    echo "${PICTURE_FRAMES[*]}"
  )
  mkdir -p "$out"
  (
    source "$(dirname "${BASH_SOURCE[0]}")/xvfb.sh"
    start_virtual_display "$PICTURE_SIZE"
    cd "$stage"
    SOLVENNE_CAPTURE_FRAMES="$frames" SOLVENNE_CAPTURE_KEYS="$PICTURE_KEYS" \
      SOLVENNE_CAPTURE_FAST_FORWARD=1 SOLVENNE_CAPTURE_DIR="$out" ./solvenne >"$out/stdout.txt" 2>"$out/stderr.txt"
  )
}

picture_name() {
  printf 'frame-%06d.png' "$1"
}

# compare_pictures REFERENCE PICTURE DIFF_OUT: prints "worst mean column row" where worst is the
# largest mean difference (0 to 255, the largest channel difference of each pixel averaged) of
# the 16 x 9 regions, mean the average over the whole picture, and column/row the worst region.
# Writes an amplified difference picture to DIFF_OUT. Returns 1, printing nothing, when the
# pictures could not be compared.
compare_pictures() {
  local reference=$1 picture=$2 diff=$3 regions
  convert "$reference" "$picture" -compose difference -composite -separate \
    -evaluate-sequence max "$diff.gray.png" || return 1
  convert "$diff.gray.png" -evaluate multiply 4 "$diff" || return 1
  regions=$(convert "$diff.gray.png" -filter box -resize '16x9!' -depth 16 txt:-) || return 1
  rm -f "$diff.gray.png"
  # One line per region: "x,y: (value...) ..."; the first value is the grey level.
  awk -F'[,: ()]+' '
    /^[0-9]/ {
      value = $3 / 257
      total += value; n++
      if (value > worst) { worst = value; wx = $1; wy = $2 }
    }
    END {
      if (n != 144) { exit 1 }
      printf "%.2f %.2f %d %d\n", worst, total / n, wx, wy
    }' <<<"$regions"
}

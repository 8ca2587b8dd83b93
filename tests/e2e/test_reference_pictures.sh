#!/usr/bin/env bash
# Pinned frames of the camera path, some with a switch key pressed, captured with the frame
# capture switches under the validation layer, match the reference pictures region by region.
# Only the pinned frames are drawn: the run fast-forwards through the others (the camera, the
# lights and the particles advance; nothing is drawn).
# A lost light, shadow, texture, sky face or particle system, a key that flips the wrong switch
# or a wrongly bound resource changes a region by far more than the limit; the software
# driver's rounding across CPUs does not. After a change to the picture that is meant:
# scripts/update-reference-pictures.sh.
source "$(dirname "$0")/lib.sh"
repo=$(cd "$(dirname "$0")/../.." && pwd)
source "$repo/scripts/pictures.sh"

# Kept after the test, so the pictures can be looked at.
results="$(cd "$STAGE_DIR/.." && pwd)/picture-test"
rm -rf "$results"
mkdir -p "$results"
APP_OUT="$results/stdout.txt"
APP_ERR="$results/stderr.txt"

validation_env
status=0
capture_pictures "$STAGE_DIR" "$results" || status=$?
[ "$status" = 0 ] || fail "the capture run ended with exit code $status"
[ -z "$(validation_messages)" ] || fail "the validation layer reported: $(validation_messages | head -n 3)"
[ -z "$(app_errors)" ] || fail "unexpected output on standard error"

# Mean difference of one region (40 x 40 pixels) in levels of 255.
limit=${PICTURE_REGION_LIMIT:-3}

# The comparison itself can fail: a reference with one region blacked out exceeds the limit.
first="$repo/$PICTURE_DIR_IN_REPO/$(picture_name "${PICTURE_FRAMES[0]}")"
convert "$first" -fill black -draw 'rectangle 200,120 239,159' "$results/blacked-out.png"
comparison=$(compare_pictures "$first" "$results/blacked-out.png" "$results/diff-blacked-out.png") ||
  fail "the reference could not be compared with a changed copy"
read -r worst _ <<<"$comparison"
awk -v w="$worst" -v l="$limit" 'BEGIN { exit !(w > l) }' ||
  fail "a region blacked out differs by only $worst/255: the comparison cannot see a change"
failures=0
for frame in "${PICTURE_FRAMES[@]}"; do
  name=$(picture_name "$frame")
  reference="$repo/$PICTURE_DIR_IN_REPO/$name"
  picture="$results/$name"
  diff="$results/diff-$name"
  what="frame $frame ($(picture_description "$frame"))"
  [ -f "$picture" ] || fail "$what was not captured"
  if [ ! -f "$reference" ]; then
    echo "FAIL: $what has no reference picture $reference"
    failures=$((failures + 1))
    continue
  fi
  if [ "$(identify -format '%wx%h' "$picture")" != "$(identify -format '%wx%h' "$reference")" ]; then
    echo "FAIL: $what is $(identify -format '%wx%h' "$picture"), the reference $(identify -format '%wx%h' "$reference")"
    failures=$((failures + 1))
    continue
  fi
  comparison=$(compare_pictures "$reference" "$picture" "$diff") ||
    fail "$what could not be compared with its reference"
  read -r worst mean column row <<<"$comparison"
  if awk -v w="$worst" -v l="$limit" 'BEGIN { exit !(w > l) }'; then
    echo "FAIL: $what differs from its reference by $worst/255 in region column $column, row $row" \
      "(of 16 x 9; limit $limit), $mean/255 over the whole picture"
    echo "      picture $picture"
    echo "      reference $reference"
    echo "      difference (x4) $diff"
    failures=$((failures + 1))
  else
    echo "ok: $what: largest region difference $worst/255, whole picture $mean/255"
  fi
done
[ "$failures" = 0 ] || fail "$failures of ${#PICTURE_FRAMES[@]} pictures differ from their references (pictures in $results)"
echo "PASS"

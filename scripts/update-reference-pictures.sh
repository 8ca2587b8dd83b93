#!/usr/bin/env bash
# Captures the pinned frames with the given build (default: build/stage) and makes them the
# reference pictures of the picture test. Run it when a change to the picture is meant, look at
# the pictures, and commit them in a commit of their own.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/pictures.sh
stage=$(cd "${1:-build/stage}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
if ! capture_pictures "$stage" "$scratch"; then
  cat "$scratch/stderr.txt" >&2
  echo "update-reference-pictures.sh: the capture run failed" >&2
  exit 1
fi
mkdir -p "$PICTURE_DIR_IN_REPO"
for frame in "${PICTURE_FRAMES[@]}"; do
  name=$(picture_name "$frame")
  cp "$scratch/$name" "$PICTURE_DIR_IN_REPO/$name"
  echo "$PICTURE_DIR_IN_REPO/$name: $(picture_description "$frame")"
done

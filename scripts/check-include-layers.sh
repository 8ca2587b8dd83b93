#!/usr/bin/env bash
# The source folders are layers (README, "Source layout"): a file may include from its own folder
# and the folders before it in this order, never from a later one. Prints every include that
# breaks the order and exits 1 if there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

layers=(platform vulkan resources scene renderer app)
rank_of() {
  local i
  for i in "${!layers[@]}"; do
    [ "${layers[$i]}" = "$1" ] && { echo "$i"; return; }
  done
  echo -1
}

broken=0
for file in $(git ls-files -- "${layers[@]/%//*.h}" "${layers[@]/%//*.cpp}"); do
  own=$(rank_of "${file%%/*}")
  while read -r included; do
    folder=${included%%/*}
    [ "$folder" = "$included" ] && continue # shared headers such as records.h
    rank=$(rank_of "$folder")
    if [ "$rank" -gt "$own" ]; then
      echo "$file includes $included, from a later layer" >&2
      broken=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done
exit "$broken"

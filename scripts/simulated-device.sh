#!/usr/bin/env bash
# simulated-device.sh PROFILE COMMAND...: runs COMMAND (the program, vulkaninfo, any Vulkan
# program) on the simulated device: the build's simulated-device layer, below any layer the
# caller enables (the validation layer in VK_INSTANCE_LAYERS, say, which then checks the program
# against the simulated device). PROFILE is a comma-separated list of profiles (see the README,
# "Simulated devices"). The layer's directory is build/simulated-device unless
# SOLVENNE_SIMULATED_DEVICE_DIR names another.
set -euo pipefail

profiles=(minimum discrete fifo out-of-date lost-device no-memory)
layer=VK_LAYER_SOLVENNE_simulated_device
manifest_name=VkLayer_solvenne_simulated_device.json

usage() {
  echo "usage: $(basename "$0") PROFILE[,PROFILE...] COMMAND [ARGUMENT...]" \
    "(profiles: ${profiles[*]})" >&2
  exit 2
}

if [ "$#" -lt 2 ] || [ -z "$1" ]; then
  usage
fi
profile=$1
shift

rest=$profile,
while [ -n "$rest" ]; do
  name=${rest%%,*}
  rest=${rest#*,}
  known=0
  for candidate in "${profiles[@]}"; do
    [ "$name" = "$candidate" ] && known=1
  done
  if [ "$known" = 0 ]; then
    echo "simulated-device.sh: unknown profile '$name' (profiles: ${profiles[*]})" >&2
    exit 2
  fi
done

dir=${SOLVENNE_SIMULATED_DEVICE_DIR:-$(cd "$(dirname "$0")/.." && pwd)/build/simulated-device}
if [ ! -f "$dir/$manifest_name" ]; then
  echo "simulated-device.sh: no $manifest_name in $dir" \
    "(build the solvenne_simulated_device target)" >&2
  exit 2
fi
dir=$(cd "$dir" && pwd)

# The directories the loader searches for explicit layers, in its order.
layer_search_dirs() {
  if [ -n "${VK_LAYER_PATH:-}" ]; then
    tr ':' '\n' <<<"$VK_LAYER_PATH"
    return
  fi
  local base list
  local -a bases
  list="${XDG_CONFIG_HOME:-${HOME:-}/.config}:${XDG_CONFIG_DIRS:-/etc/xdg}:/etc"
  list="$list:${XDG_DATA_HOME:-${HOME:-}/.local/share}"
  list="$list:${XDG_DATA_DIRS:-/usr/local/share:/usr/share}"
  IFS=: read -r -a bases <<<"$list"
  for base in "${bases[@]}"; do
    if [ -n "$base" ] && [ -d "$base/vulkan/explicit_layer.d" ]; then
      echo "$base/vulkan/explicit_layer.d"
    fi
  done
}

# The simulated device goes below every layer the caller enables. The first layer listed in
# VK_INSTANCE_LAYERS is the nearest to the application, but some loaders (1.3.239, say) stack the
# layers in the order they found their manifests instead, searching VK_ADD_LAYER_PATH first. So
# the layer's directory comes last there too, after the caller's paths and the loader's own.
search=$(layer_search_dirs | paste -sd: -)
export VK_ADD_LAYER_PATH="${VK_ADD_LAYER_PATH:+$VK_ADD_LAYER_PATH:}${search:+$search:}$dir"
export VK_INSTANCE_LAYERS="${VK_INSTANCE_LAYERS:+$VK_INSTANCE_LAYERS:}$layer"
export SOLVENNE_SIMULATED_PROFILE="$profile"
exec "$@"

#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Solvenne:
#   ./setup.sh        what building and running need (and most tests);
#   ./setup.sh test   that and what only the tests need (ffmpeg and GNU parallel, for the video
#                     script and its test).
# Does nothing when every package is already present.
set -euo pipefail

case "${1:-}" in
"") with_test=0 ;;
test) with_test=1 ;;
*)
  echo "usage: $0 [test]" >&2
  exit 2
  ;;
esac

packages=(
  g++ cmake make pkg-config clang-format
  libglfw3-dev libvulkan-dev libstb-dev libtinyobjloader-dev nlohmann-json3-dev libglm-dev
  libimgui-dev
  googletest libgtest-dev
  glslc spirv-tools libspirv-cross-c-shared-dev mesa-vulkan-drivers vulkan-validationlayers vulkan-tools
  xvfb x11-utils xdotool imagemagick gnuplot-nox
  clang libclang-rt-dev
  librenderdoc librenderdoc-dev renderdoccmd
)
# Only the tests need these: scripts/record-video.sh and its test encode with ffmpeg and split the
# frames across jobs with GNU parallel, which sends them to hosts with rsync; the hosts' test runs
# ssh servers of its own (openssh-server; the client comes with it).
test_packages=(ffmpeg parallel rsync openssh-server python3)
if [ "$with_test" = 1 ]; then
  packages+=("${test_packages[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  sudo=()
elif command -v sudo >/dev/null 2>&1; then
  sudo=(sudo)
else
  echo "Missing packages (${missing[*]}) and no root rights or sudo to install them." >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update
"${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"

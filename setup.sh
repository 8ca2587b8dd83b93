#!/usr/bin/env bash
# Installs the Debian packages needed to build, run and test Solvenne:
#   ./setup.sh        what building and running the program need (./run.sh);
#   ./setup.sh test   that and what only the tests and the developer scripts need (./test.sh).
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

# Only the tests and the developer scripts need these: the formatting check (clang-format),
# GoogleTest, clang with its sanitizer and fuzzer run-times (scripts/sanitize.sh,
# scripts/fuzz.sh), RenderDoc's command-line tool (reads the capture test's captures), vulkaninfo
# and xdpyinfo (test scripts), gnuplot (bench.sh's plots).
suite_packages=(
  clang-format googletest libgtest-dev clang libclang-rt-dev renderdoccmd vulkan-tools x11-utils
  gnuplot-nox
)
# The program's build and its run: compiler, libraries, shader compiler and SPIR-V tools, the
# RenderDoc header (its package brings the capture layer), the software driver and the validation
# layer (SOLVENNE_VALIDATION), and what run.sh uses without a display (the virtual display, the
# key it sends, the screenshot).
packages=(
  g++ cmake make pkg-config
  libglfw3-dev libvulkan-dev libstb-dev libtinyobjloader-dev libtinygltf-dev nlohmann-json3-dev
  libglm-dev
  libimgui-dev librenderdoc-dev
  glslc spirv-tools libspirv-cross-c-shared-dev mesa-vulkan-drivers vulkan-validationlayers
  xvfb xdotool imagemagick
)
# Only the tests need these: scripts/record-video.sh and its test encode with ffmpeg and split the
# frames across jobs with GNU parallel, which sends them to hosts with rsync; the hosts' test runs
# ssh servers of its own (openssh-server; the client comes with it). The own-scene test converts
# a model to glTF with gltfpack.
test_packages=(ffmpeg parallel rsync openssh-server python3 gltfpack)
if [ "$with_test" = 1 ]; then
  packages+=("${suite_packages[@]}" "${test_packages[@]}")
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

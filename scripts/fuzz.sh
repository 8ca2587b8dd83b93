#!/usr/bin/env bash
# Builds the libFuzzer targets of the file readers (clang++ with the address and
# undefined-behaviour sanitizers) in build-asan/, the build scripts/sanitize.sh runs the sanitized
# tests from (scripts/sanitizer-build.sh), and runs each for a bounded time in build-fuzz/, seeded
# from the generated scene in the stage directory and from the test data. A crash, a sanitizer
# report, a leak, a time-out or a broken invariant fails the script; the input is kept in
# build-fuzz/artifacts/ and belongs in tests/unit/HostileFilesTest.cpp as a regression case.
#   FUZZ_SECONDS  seconds per target (default 60)
#   FUZZ_TARGETS  targets to run (default: all)
# Each build and run takes the shared build lock; do not call this under that lock yourself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-60}
build=$root/build-fuzz
stage=$root/build/stage
lock=/tmp/solvenne-build.lock
targets=${FUZZ_TARGETS:-FuzzSceneDescription FuzzParticleDescription FuzzCameraFile FuzzObjImport FuzzGltfImport}
source "$root/scripts/sanitizer-build.sh"

start=$SECONDS
configure_sanitizer_build
mkdir -p "$build"
# shellcheck disable=SC2086
build_sanitizer_targets "$build/build.log" $targets
echo "fuzz: built in $((SECONDS - start)) s"

# Copies the seed files that exist (the generated scene may not have been built) into a fresh
# seed directory; each file name is made unique.
gather_seeds() {
  local dir=$1
  shift
  rm -rf "$dir"
  mkdir -p "$dir"
  local file n=0
  for file in "$@"; do
    if [ -f "$file" ]; then
      n=$((n + 1))
      cp "$file" "$dir/$n-$(basename "$file")"
    fi
  done
}

# Models above this size slow every mutation down without reaching new code.
small_models() {
  find "$@" -name '*.obj' -size -64k 2>/dev/null | sort
}

seeds=$build/seeds
gather_seeds "$seeds/FuzzSceneDescription" "$stage/main_scene/export/scene.json" \
  tests/data/scene/scene.json
gather_seeds "$seeds/FuzzParticleDescription" "$stage/main_scene/export/particles.json" \
  tests/data/scene/particles.json
gather_seeds "$seeds/FuzzCameraFile" "$stage/main_scene/camera.json" tests/data/camera/camera.json
# shellcheck disable=SC2046
gather_seeds "$seeds/FuzzObjImport" $(small_models "$stage/main_scene/export" tests/data/obj \
  tests/data/models)
# shellcheck disable=SC2046
gather_seeds "$seeds/FuzzGltfImport" $(find tests/data/gltf \( -name '*.gltf' -o -name '*.glb' \) \
  -size -64k | sort)

dictionary() {
  case $1 in
  FuzzObjImport) echo "$root/tests/fuzz/obj.dict" ;;
  FuzzGltfImport) echo "$root/tests/fuzz/gltf.dict" ;;
  *) echo "$root/tests/fuzz/json.dict" ;;
  esac
}

failed=()
for target in $targets; do
  corpus=$build/corpus/$target
  artifacts=$build/artifacts/$target
  log=$build/$target.log
  mkdir -p "$corpus" "$artifacts"
  # The corpus directory takes what the run finds; the seed directory is only read.
  status=0
  flock "$lock" "$sanitizer_build/tests/fuzz/$target" "$corpus" "$seeds/$target" \
    -dict="$(dictionary "$target")" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len=65536 -artifact_prefix="$artifacts/" -print_final_stats=1 >"$log" 2>&1 || status=$?
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  if [ "$status" -eq 0 ]; then
    echo "fuzz: $target: ${runs:-?} runs in ${seconds} s (${speed:-?}/s), corpus $(ls "$corpus" | wc -l) files"
  else
    echo "fuzz: $target FAILED (exit $status); input kept in $artifacts/" >&2
    grep -E 'ERROR|runtime error|SUMMARY|Test unit written|deadly signal|timeout' "$log" | head -n 20 >&2 || true
    failed+=("$target")
  fi
done

echo "fuzz: done in $((SECONDS - start)) s"
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: findings in ${failed[*]} (logs in $build/)" >&2
  exit 1
fi

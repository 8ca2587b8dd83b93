# Sourced by scripts/sanitize.sh and scripts/fuzz.sh: the one instrumented build both use,
# build-asan/. clang++ compiles it with the address and undefined-behaviour sanitizers, and the
# readers of the program's input files with the fuzzer's coverage instrumentation besides
# (tests/fuzz/CMakeLists.txt), so the sanitized unit and GPU tests and the fuzz targets link the
# same objects and each is compiled once. GoogleTest is Debian's, built by g++: clang++ uses the
# same libstdc++, so the two link together.
# -O1, as the sanitizers' makers advise: on two cores it builds about a fifth faster than -O2, and
# the tests take about as long. -g1 keeps the line tables a report's stack names files and lines
# by, without the variables' descriptions: the build takes about a fifth less again.
sanitizer_build=$root/build-asan

# Configures build-asan/ (both scripts configure it alike, so neither undoes the other's cache).
# Takes the shared build lock itself.
configure_sanitizer_build() {
  local tool
  for tool in clang clang++; do
    command -v "$tool" >/dev/null ||
      { echo "$(basename "$0"): $tool is missing (./setup.sh test installs it)" >&2; return 1; }
  done
  mkdir -p "$sanitizer_build"
  flock "$lock" cmake -S "$root" -B "$sanitizer_build" -DSOLVENNE_SANITIZE=ON -DSOLVENNE_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g1" >"$sanitizer_build/configure.log" 2>&1 ||
    {
      tail -n 40 "$sanitizer_build/configure.log" >&2
      echo "$(basename "$0"): configure failed" >&2
      return 1
    }
}

# Builds the given targets in build-asan/ under the shared build lock; the log goes to the file
# named first, and its end to stderr when the build fails.
build_sanitizer_targets() {
  local log=$1
  shift
  flock "$lock" cmake --build "$sanitizer_build" -j"$(nproc)" --target "$@" >"$log" 2>&1 ||
    { tail -n 40 "$log" >&2; echo "$(basename "$0"): build failed" >&2; return 1; }
}

#!/usr/bin/env bash
# The simulated-device layer as vulkaninfo sees it: each profile shows the device it describes
# (the least limits and features of a conformant device, separate device and host memory,
# FIFO-only presentation), leaves the rest as the driver reports it and writes nothing; unknown
# profiles and malformed settings are refused by the script and by the layer itself.
source "$(dirname "$0")/lib.sh"

unset VK_INSTANCE_LAYERS SOLVENNE_SIMULATED_FRAME SOLVENNE_SIMULATED_ALLOCATION \
  SOLVENNE_SIMULATED_TRACE

# vulkaninfo connects to the display several times in a row, and an X server whose last client
# leaves resets, refusing connections for a moment: a client stays connected throughout.
xprop -root -spy >"$WORK_DIR/xprop.txt" 2>&1 &
HOLD_PID=$!
trap 'kill "$HOLD_PID" 2>/dev/null || true; cleanup_e2e' EXIT
for _ in $(seq 1 50); do
  [ ! -s "$WORK_DIR/xprop.txt" ] || break
  sleep 0.1
done

# vulkaninfo's report as "name = value" lines; a list of plain values is joined on one line
# ("pointSizeRange = 1 1"), a list of blocks gives its count ("memoryHeaps = 2").
flatten() {
  awk '
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    function flush() { if (key != "") print key " =" values; key = "" }
    {
      line = trim($0)
      if (key != "" && line != "" && line !~ /[:=]/) {
        values = values " " line
        if (--pending == 0) flush()
        next
      }
      if (key != "") { values = " " count; flush() }
      if (match(line, /: count = [0-9]+$/)) {
        name = substr(line, 1, RSTART - 1)
        if (index(name, "=") > 0) { line = name } # "propertyFlags = 0x000f: count = 4"
        else {
          key = name; values = ""; count = substr(line, RSTART + 10) + 0; pending = count
          if (count == 0) flush()
          next
        }
      }
      split_at = index(line, "=")
      if (split_at > 0) {
        print trim(substr(line, 1, split_at - 1)) " = " trim(substr(line, split_at + 1))
      }
    }
    END { flush() }'
}

# report NAME [PROFILE]: vulkaninfo on the simulated device (on the driver without a profile).
report() {
  local out="$WORK_DIR/$1.txt" err="$WORK_DIR/$1.err"
  if [ -n "${2:-}" ]; then
    "$SIMULATED_DEVICE" "$2" vulkaninfo >"$out.raw" 2>"$err" ||
      fail "$2: vulkaninfo failed ($(tail -n 1 "$err"))"
    ! grep -q 'simulated device' "$err" || fail "$2: the layer wrote on standard error"
  else
    vulkaninfo >"$out.raw" 2>"$err" || fail "vulkaninfo failed on the driver ($(tail -n 1 "$err"))"
  fi
  flatten <"$out.raw" >"$out"
}

# Every value NAME has in a report (each queue family, each surface), distinct, joined by "; ".
value() {
  awk -F' = ' -v k="$2" '$1 == k { print $2 }' "$WORK_DIR/$1.txt" | sort -u | paste -sd';' - |
    sed 's/;/; /g'
}

# Memory types that are both device-local and host-visible.
shared_memory_types() {
  local flags count=0
  while read -r flags; do
    if (((flags & 3) == 3)); then
      count=$((count + 1))
    fi
  done < <(awk -F' = ' '$1 == "propertyFlags" { print $2 }' "$WORK_DIR/$1.txt")
  echo "$count"
}

report driver
# profile | name in the report | expected value ("=driver": unchanged from the driver's)
cases=(
  "minimum|maxComputeWorkGroupInvocations|128"
  "minimum|maxComputeWorkGroupSize|128 128 64"
  "minimum|maxComputeSharedMemorySize|16384"
  "minimum|maxImageDimension2D|4096"
  "minimum|maxImageDimension3D|256"
  "minimum|maxUniformBufferRange|16384"
  "minimum|maxBoundDescriptorSets|4"
  "minimum|maxPerStageDescriptorStorageBuffers|4"
  "minimum|maxDescriptorSetSamplers|96"
  "minimum|maxTessellationControlPerPatchOutputComponents|120"
  "minimum|maxGeometryOutputVertices|0"
  "minimum|maxDrawIndirectCount|1"
  "minimum|maxViewports|1"
  "minimum|viewportBoundsRange|-8192 8191"
  "minimum|bufferImageGranularity|0x00020000"
  "minimum|minUniformBufferOffsetAlignment|0x00000100"
  "minimum|nonCoherentAtomSize|0x00000100"
  "minimum|minTexelOffset|-8"
  "minimum|maxTexelGatherOffset|0"
  "minimum|maxInterpolationOffset|0.4375"
  "minimum|storageImageSampleCounts|SAMPLE_COUNT_1_BIT"
  "minimum|pointSizeRange|1 1"
  "minimum|lineWidthRange|1 1"
  "minimum|maxClipDistances|0"
  "minimum|timestampComputeAndGraphics|false"
  "minimum|timestampValidBits|0"
  "minimum|timestampPeriod|=driver"
  "minimum|optimalBufferCopyRowPitchAlignment|=driver"
  "minimum|largePoints|false"
  "minimum|wideLines|false"
  "minimum|geometryShader|false"
  "minimum|shaderFloat64|false"
  "minimum|robustBufferAccess|true"
  "minimum|samplerAnisotropy|true"
  "minimum|tessellationShader|true"
  "minimum|fillModeNonSolid|true"
  "minimum|depthClamp|true"
  "minimum|memoryHeaps|=driver"
  "discrete|memoryHeaps|2"
  "discrete|memoryTypes|3"
  "discrete|device-local and host-visible types|0"
  "discrete|size|=driver"
  "discrete|maxComputeWorkGroupInvocations|=driver"
  "discrete|largePoints|=driver"
  "fifo|Present Modes|PRESENT_MODE_FIFO_KHR"
  "fifo|minImageCount|4" # the driver asks for 3 on the virtual display
  "fifo|memoryHeaps|=driver"
  "minimum,fifo|Present Modes|PRESENT_MODE_FIFO_KHR"
  "minimum,fifo|maxViewports|1"
)

reported=" "
for row in "${cases[@]}"; do
  IFS='|' read -r profile name expected <<<"$row"
  if [[ "$reported" != *" $profile "* ]]; then
    report "$profile" "$profile"
    reported="$reported$profile "
  fi
  if [ "$name" = "device-local and host-visible types" ]; then
    actual=$(shared_memory_types "$profile")
  else
    actual=$(value "$profile" "$name")
  fi
  if [ "$expected" = "=driver" ]; then
    expected=$(value driver "$name")
    [ -n "$expected" ] || fail "the driver's report has no $name"
  fi
  [ "$actual" = "$expected" ] || fail "$profile: $name is '$actual', expected '$expected'"
done
echo "ok: the profiles show their devices"

# A layer the caller enables stays above the simulated device, so the validation layer checks
# the program against the simulated device. The loader lists the chain it built from the
# application down.
VK_INSTANCE_LAYERS=VK_LAYER_KHRONOS_validation VK_LOADER_DEBUG=layer \
  "$SIMULATED_DEVICE" fifo vulkaninfo --summary >"$APP_OUT" 2>"$APP_ERR" ||
  fail "vulkaninfo failed under validation"
chains=$(awk '/layer callstack setup to:/ { if (chain != "") print chain; chain = ""; next }
  $2 ~ /^VK_LAYER_(KHRONOS_validation|SOLVENNE_simulated_device)$/ { chain = chain " " $2 }
  END { if (chain != "") print chain }' "$APP_ERR" | sort -u)
[ "$chains" = " VK_LAYER_KHRONOS_validation VK_LAYER_SOLVENNE_simulated_device" ] ||
  fail "layer order: '$chains', expected validation above the simulated device"
echo "ok: the validation layer stays above"

# expect_refused DESCRIPTION STATUS TEXT COMMAND...: the command ends with STATUS ("any": any
# failure) and says TEXT on one line of standard error.
expect_refused() {
  local description=$1 expected=$2 text=$3 status=0
  shift 3
  "$@" >"$APP_OUT" 2>"$APP_ERR" || status=$?
  [ "$status" != 0 ] || fail "$description: accepted"
  [ "$expected" = any ] || [ "$status" = "$expected" ] ||
    fail "$description: exit code $status, expected $expected"
  [ "$(grep -cF -- "$text" "$APP_ERR")" = 1 ] || fail "$description: no one line '$text'"
  echo "ok: $description"
}

# The script checks before it runs anything: exit code 2 and one line.
for arguments in "" "minimum" "minimum,warp true" "discrete,,fifo true"; do
  # shellcheck disable=SC2086 # the words are the arguments
  expect_refused "script: '$arguments'" 2 "simulated-device.sh" "$SIMULATED_DEVICE" $arguments
  [ "$(wc -l <"$APP_ERR")" = 1 ] || fail "script: '$arguments': more than one line"
done
grep -qF "unknown profile ''" "$APP_ERR" || fail "script: an empty profile name is not named"
expect_refused "script: no manifest" 2 "no VkLayer_solvenne_simulated_device.json in $WORK_DIR" \
  env SOLVENNE_SIMULATED_DEVICE_DIR="$WORK_DIR" "$SIMULATED_DEVICE" minimum true

# The layer itself, enabled without the script: instance creation fails with one line.
layer=(env VK_ADD_LAYER_PATH="$SOLVENNE_SIMULATED_DEVICE_DIR"
  VK_INSTANCE_LAYERS=VK_LAYER_SOLVENNE_simulated_device)
expect_refused "layer: unknown profile" any "simulated device: unknown profile 'warp'" \
  "${layer[@]}" SOLVENNE_SIMULATED_PROFILE=fifo,warp vulkaninfo --summary
expect_refused "layer: frame 0" any "simulated device: SOLVENNE_SIMULATED_FRAME must be" \
  "${layer[@]}" SOLVENNE_SIMULATED_PROFILE=out-of-date SOLVENNE_SIMULATED_FRAME=0 \
  vulkaninfo --summary
expect_refused "layer: allocation not a number" any \
  "simulated device: SOLVENNE_SIMULATED_ALLOCATION must be" \
  "${layer[@]}" SOLVENNE_SIMULATED_PROFILE=no-memory SOLVENNE_SIMULATED_ALLOCATION=tenth \
  vulkaninfo --summary
echo "PASS"

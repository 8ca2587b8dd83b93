/*
 * Measures the GPU time of each pass with timestamps and prints averages about once a second. Each
 * slot owns a block of kTimingMarkCount queries; begin resets and starts a command buffer's share,
 * passEnded closes each pass, and collect turns the block into milliseconds after the slot's
 * fences have signalled. A null context means the timer is off.
 */
#include "renderer/GpuTimer.h"

#include "vulkan/DeviceContext.h"
#include "vulkan/VulkanError.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <vector>

namespace {

// Follows the report's order, not the recording's: column 2 is the sky, though it is recorded
// fifth.
constexpr std::array<const char*, GpuTimer::kPasses> reportNames() {
  std::array<const char*, GpuTimer::kPasses> names{};
  for (size_t column = 0; column < names.size(); ++column) {
    names[column] = framePass(kTimingReportOrder[column]).timingName;
  }
  return names;
}

} // namespace

const std::array<const char*, GpuTimer::kPasses> GpuTimer::kPassNames = reportNames();

bool GpuTimer::supported(const DeviceContext& context, uint32_t queueFamily) {
  const auto& families = context.selectedPhysicalDevice().queueFamilyProperties;
  return queueFamily < families.size() && families[queueFamily].timestampValidBits > 0;
}

void GpuTimer::init(DeviceContext& deviceContext, uint32_t slots, bool wanted) {
  if (!wanted) {
    return;
  }
  if (!supported(deviceContext, deviceContext.queueFamilies.graphicsAndComputeFamily.value())) {
    std::cerr << "Warning: SOLVENNE_GPU_TIMING is ignored: the graphics queue of this device "
                 "writes no timestamps."
              << std::endl;
    return;
  }
  context = &deviceContext;
  period = deviceContext.selectedPhysicalDevice().properties.limits.timestampPeriod;
  VkQueryPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
  info.queryType = VK_QUERY_TYPE_TIMESTAMP;
  // The pass table gives 2 compute marks and 6 graphics marks, so 8 a slot. The per-slot arrays
  // have four entries, which limits slots to 4.
  info.queryCount = kTimingMarkCount * slots;
  vkCheck(vkCreateQueryPool(context->device, &info, nullptr, &pool),
          "Failed to create the timing query pool!");
  lastReport = std::chrono::steady_clock::now();
}

void GpuTimer::nameObjects() const {
  if (context != nullptr) {
    context->nameObject(pool, "pass timing query pool");
  }
}

void GpuTimer::destroy() {
  if (context != nullptr) {
    vkDestroyQueryPool(context->device, pool, nullptr);
  }
  pool = VK_NULL_HANDLE;
  context = nullptr;
}

void GpuTimer::begin(VkCommandBuffer commandBuffer, uint32_t slot, FrameCommands commands) {
  if (!on()) {
    return;
  }
  // A query must be reset before it is written again, and outside a render pass. Each command
  // buffer resets just its own marks, so the graphics one leaves the compute stamps alone: in slot
  // 1 it resets queries 10 to 15.
  vkCmdResetQueryPool(commandBuffer, pool, slot * kTimingMarkCount + firstMark(commands),
                      markCount(commands));
  // The frame's figures are collected once its graphics work, recorded last, is done.
  if (commands == FrameCommands::Graphics) {
    pending[slot] = true;
    leftOut[slot] = 0;
  }
  mark(commandBuffer, slot, firstMark(commands));
}

void GpuTimer::passEnded(VkCommandBuffer commandBuffer, uint32_t slot, FramePass pass) {
  if (!on()) {
    return;
  }
  mark(commandBuffer, slot, endMark(pass));
}

// Call this after begin for the graphics commands, which clears the bits. The pass still needs its
// end mark, because collect reads the whole block and the next pass starts from that mark.
void GpuTimer::passLeftOut(uint32_t slot, FramePass pass) {
  leftOut[slot] |= 1u << static_cast<uint32_t>(pass);
}

void GpuTimer::mark(VkCommandBuffer commandBuffer, uint32_t slot, uint32_t which) {
  vkCmdWriteTimestamp(commandBuffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool,
                      slot * kTimingMarkCount + which);
}

void GpuTimer::collect(uint32_t slot) {
  // Also false for a frame that was only simulated, as no graphics commands began, and while the
  // timer is off, so the null context is not touched.
  if (!pending[slot]) {
    return;
  }
  pending[slot] = false;
  std::array<uint64_t, kTimingMarkCount> stamps{};
  // Without a wait flag, one unwritten mark makes the call return not ready, and the whole frame
  // is left out of the averages.
  if (vkGetQueryPoolResults(context->device, pool, slot * kTimingMarkCount, kTimingMarkCount,
                            sizeof(stamps), stamps.data(), sizeof(uint64_t),
                            VK_QUERY_RESULT_64_BIT) != VK_SUCCESS) {
    return;
  }
  const uint32_t omitted = leftOut[slot];
  auto ms = [&](FramePass pass) {
    const uint32_t from = startMark(pass);
    const uint32_t to = endMark(pass);
    if ((omitted & (1u << static_cast<uint32_t>(pass))) != 0 || stamps[to] < stamps[from]) {
      return 0.0;
    }
    // The period is in nanoseconds per tick: 250000 ticks at 10 ns are 2.5 ms. The test above
    // keeps the unsigned difference from wrapping.
    return (stamps[to] - stamps[from]) * period / 1.0e6;
  };
  for (size_t column = 0; column < kPasses; ++column) {
    lastFrameFigures[column] = ms(kTimingReportOrder[column]);
  }
  collected = true;
  for (uint32_t i = 0; i < kPasses; ++i) {
    totals[i] += lastFrameFigures[i];
  }
  ++frames;

  const auto now = std::chrono::steady_clock::now();
  if (now - lastReport >= std::chrono::seconds(1)) {
    std::string line = "GPU ms/frame:";
    char part[64];
    for (uint32_t i = 0; i < kPasses; ++i) {
      // Frames is at least 1 here. Passes left out count as 0, so a 3 ms shadow pass drawn in one
      // frame of 60 averages 0.05 ms.
      lastAverages[i] = totals[i] / frames;
      std::snprintf(part, sizeof(part), " %s %.2f", kPassNames[i], lastAverages[i]);
      line += part;
    }
    std::cerr << line << std::endl;
    reported = true;
    totals = {};
    frames = 0;
    lastReport = now;
  }
}

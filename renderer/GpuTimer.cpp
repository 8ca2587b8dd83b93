#include "renderer/GpuTimer.h"

#include "vulkan/DeviceContext.h"
#include "vulkan/VulkanError.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <vector>

const std::array<const char*, GpuTimer::kPasses> GpuTimer::kPassNames = {
    "compute", "shadow", "sky", "objects", "terrain", "particles"};

bool GpuTimer::supported(const DeviceContext& context, uint32_t queueFamily) {
  const auto& families = context.selectedPhysicalDevice().queueFamilyProperties;
  return queueFamily < families.size() && families[queueFamily].timestampValidBits > 0;
}

void GpuTimer::init(DeviceContext& deviceContext, uint32_t slots) {
  context = &deviceContext;
  period = deviceContext.selectedPhysicalDevice().properties.limits.timestampPeriod;
  VkQueryPoolCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
  info.queryType = VK_QUERY_TYPE_TIMESTAMP;
  info.queryCount = MarkCount * slots;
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
}

void GpuTimer::resetCompute(VkCommandBuffer commandBuffer, uint32_t slot) {
  vkCmdResetQueryPool(commandBuffer, pool, slot * MarkCount + ComputeStart, 2);
}

void GpuTimer::resetGraphics(VkCommandBuffer commandBuffer, uint32_t slot) {
  vkCmdResetQueryPool(commandBuffer, pool, slot * MarkCount + GraphicsStart,
                      MarkCount - GraphicsStart);
  pending[slot] = true;
  leftOut[slot] = 0;
}

void GpuTimer::passLeftOut(uint32_t slot, Mark end) {
  leftOut[slot] |= 1u << end;
}

void GpuTimer::mark(VkCommandBuffer commandBuffer, uint32_t slot, Mark which) {
  vkCmdWriteTimestamp(commandBuffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, pool,
                      slot * MarkCount + which);
}

void GpuTimer::collect(uint32_t slot) {
  if (!pending[slot]) {
    return;
  }
  pending[slot] = false;
  std::array<uint64_t, MarkCount> stamps{};
  if (vkGetQueryPoolResults(context->device, pool, slot * MarkCount, MarkCount, sizeof(stamps),
                            stamps.data(), sizeof(uint64_t),
                            VK_QUERY_RESULT_64_BIT) != VK_SUCCESS) {
    return;
  }
  const uint32_t omitted = leftOut[slot];
  auto ms = [&](Mark from, Mark to) {
    if ((omitted & (1u << to)) != 0 || stamps[to] < stamps[from]) {
      return 0.0;
    }
    return (stamps[to] - stamps[from]) * period / 1.0e6;
  };
  // In the order of kPassNames; the main pass draws the sky after the terrain.
  lastFrameFigures = {ms(ComputeStart, ComputeEnd), ms(GraphicsStart, ShadowEnd),
                      ms(TerrainEnd, SkyEnd),       ms(ShadowEnd, ObjectsEnd),
                      ms(ObjectsEnd, TerrainEnd),   ms(SkyEnd, ParticlesEnd)};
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

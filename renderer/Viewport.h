#pragma once

#include <vulkan/vulkan.h>

// Both are dynamic state in every pipeline: the whole of extent, at depths from minDepth to
// maxDepth (standard 0 to 1).
inline void recordViewportAndScissor(VkCommandBuffer commandBuffer, VkExtent2D extent,
                                     float minDepth = 0.0f, float maxDepth = 1.0f) {
  const VkViewport viewport{
      0.0f,     0.0f,    static_cast<float>(extent.width), static_cast<float>(extent.height),
      minDepth, maxDepth};
  vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
  const VkRect2D scissor{{0, 0}, extent};
  vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
}

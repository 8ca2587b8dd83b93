#pragma once
// The layout rule the simulated device adds to the validation layer's: a copy must not read an
// image before the layout transition that ended the render pass which last wrote it. The
// decisions only, so they are tested without a device; SimulatedDevice.cpp records the calls.
//
// A render pass that ends an attachment in a layout other than the one its subpass used
// transitions it automatically, at the end of the pass, inside the dependency from the subpass
// to VK_SUBPASS_EXTERNAL; without one, inside the implicit dependency, whose second scope is
// BOTTOM_OF_PIPE. A later command is ordered after the transition only through a barrier whose
// first scope chains with that second scope. On a device with compressed colour targets a copy
// that is not may read the image half transitioned; the software driver never shows it.

#include <vulkan/vulkan.h>

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace simulated {

// What a render pass does to its attachments when it ends.
struct PassEnd {
  std::vector<bool> finalTransition; // per attachment: ends in another layout than its subpass's
  VkPipelineStageFlags externalStages = 0; // the second scope of the transitions
  bool explicitDependency = false;         // false: only the implicit dependency
};

PassEnd describePass(const VkRenderPassCreateInfo& info);

// Whether a barrier whose first scope is `barrierStages` chains with a dependency whose second
// scope is `passStages`. Stage masks are compared bit for bit, not along the pipeline's logical
// order.
bool chains(VkPipelineStageFlags passStages, VkPipelineStageFlags barrierStages);

// The stage names of a mask, joined by '|'.
std::string stageNames(VkPipelineStageFlags stages);

// A final layout transition that no barrier has yet ordered anything after.
struct PendingTransition {
  VkRenderPass renderPass = VK_NULL_HANDLE;
  PassEnd pass;
  bool transitionedAgain = false; // by a barrier not ordered after it either
};

// The transitions pending in one command buffer, from its beginning.
class CommandBufferLayouts {
public:
  void reset();
  // `images` per attachment of the framebuffer (VK_NULL_HANDLE where not known).
  void endRenderPass(VkRenderPass renderPass, const PassEnd& pass,
                     const std::vector<VkImage>& images);
  // `transitioned`: the images whose layout the barrier changes.
  void pipelineBarrier(VkPipelineStageFlags srcStages, const std::vector<VkImage>& transitioned);
  // A copy that reads `image` (at the transfer stage): the transition it is not ordered after,
  // if any, which refuses the command buffer. The pass's dependency orders the copy itself when
  // its second scope holds the transfer stage, unless a barrier changed the layout in between.
  std::optional<PendingTransition> copyFrom(VkImage image);
  bool refused() const { return refusedCopy; }

private:
  std::unordered_map<VkImage, PendingTransition> pending;
  bool refusedCopy = false;
};

// The one line that reports a refused copy (without the layer's prefix).
std::string copyBeforeFinalLayoutMessage(const char* call, VkCommandBuffer commandBuffer,
                                         VkImage image, const PendingTransition& transition);

} // namespace simulated

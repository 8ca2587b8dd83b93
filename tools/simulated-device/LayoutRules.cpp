/*
 * Decides whether a copy may read an image whose last layout change was the transition that ended
 * a render pass. describePass reduces a pass to a PassEnd, endRenderPass files it under each image
 * the pass transitions, pipelineBarrier drops the entries a barrier chains with, and copyFrom
 * reports one that still stands. The entries describe one command buffer, so the calls must come
 * in recording order, with reset before a new recording. chains is the one test behind both the
 * barriers and the copy.
 */
#include "LayoutRules.h"

#include <cstdio>

namespace simulated {

namespace {

// The stages ALL_GRAPHICS stands for in Vulkan 1.0, top and bottom of the pipe included.
constexpr VkPipelineStageFlags kGraphicsStages =
    VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT |
    VK_PIPELINE_STAGE_VERTEX_INPUT_BIT | VK_PIPELINE_STAGE_VERTEX_SHADER_BIT |
    VK_PIPELINE_STAGE_TESSELLATION_CONTROL_SHADER_BIT |
    VK_PIPELINE_STAGE_TESSELLATION_EVALUATION_SHADER_BIT | VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT |
    VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
    VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
    VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;

// ALL_COMMANDS is not spelled out here, because chains tests for that bit itself.
VkPipelineStageFlags expand(VkPipelineStageFlags stages) {
  return (stages & VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT) ? stages | kGraphicsStages : stages;
}

struct StageName {
  VkPipelineStageFlags stage;
  const char* name;
};

// Each entry is a single bit, and the order here is the order of the names in a message.
constexpr StageName kStageNames[] = {
    {VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, "TOP_OF_PIPE"},
    {VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT, "DRAW_INDIRECT"},
    {VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, "VERTEX_INPUT"},
    {VK_PIPELINE_STAGE_VERTEX_SHADER_BIT, "VERTEX_SHADER"},
    {VK_PIPELINE_STAGE_TESSELLATION_CONTROL_SHADER_BIT, "TESSELLATION_CONTROL_SHADER"},
    {VK_PIPELINE_STAGE_TESSELLATION_EVALUATION_SHADER_BIT, "TESSELLATION_EVALUATION_SHADER"},
    {VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT, "GEOMETRY_SHADER"},
    {VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, "FRAGMENT_SHADER"},
    {VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, "EARLY_FRAGMENT_TESTS"},
    {VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT, "LATE_FRAGMENT_TESTS"},
    {VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, "COLOR_ATTACHMENT_OUTPUT"},
    {VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, "COMPUTE_SHADER"},
    {VK_PIPELINE_STAGE_TRANSFER_BIT, "TRANSFER"},
    {VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, "BOTTOM_OF_PIPE"},
    {VK_PIPELINE_STAGE_HOST_BIT, "HOST"},
    {VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT, "ALL_GRAPHICS"},
    {VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, "ALL_COMMANDS"},
};

} // namespace

PassEnd describePass(const VkRenderPassCreateInfo& info) {
  // The layout of each attachment in the last subpass that uses it.
  std::vector<std::optional<VkImageLayout>> used(info.attachmentCount);
  // Vulkan allows a null resolve or depth reference, and VK_ATTACHMENT_UNUSED is the largest
  // uint32_t, so the range check skips it too.
  const auto use = [&](const VkAttachmentReference* references, uint32_t count) {
    for (uint32_t i = 0; references != nullptr && i < count; ++i) {
      if (references[i].attachment < info.attachmentCount) {
        used[references[i].attachment] = references[i].layout;
      }
    }
  };
  // Subpasses go in index order, so a later use overwrites an earlier one: colour attachment in
  // subpass 0 and shader read in subpass 1 leaves shader read to compare with finalLayout.
  for (uint32_t s = 0; s < info.subpassCount; ++s) {
    const VkSubpassDescription& subpass = info.pSubpasses[s];
    use(subpass.pInputAttachments, subpass.inputAttachmentCount);
    use(subpass.pColorAttachments, subpass.colorAttachmentCount);
    // The resolve array has no count of its own; when present it is as long as the colour array.
    use(subpass.pResolveAttachments, subpass.colorAttachmentCount);
    use(subpass.pDepthStencilAttachment, 1);
  }
  PassEnd pass;
  for (uint32_t a = 0; a < info.attachmentCount; ++a) {
    // One entry per attachment keeps the index equal to the attachment number. An attachment that
    // no subpass references has no layout to compare and gets false.
    pass.finalTransition.push_back(used[a] && *used[a] != info.pAttachments[a].finalLayout);
  }
  for (uint32_t d = 0; d < info.dependencyCount; ++d) {
    const VkSubpassDependency& dependency = info.pDependencies[d];
    // Only dependencies that leave the pass count, and the stages of several are joined.
    if (dependency.srcSubpass != VK_SUBPASS_EXTERNAL &&
        dependency.dstSubpass == VK_SUBPASS_EXTERNAL) {
      pass.externalStages |= dependency.dstStageMask;
      pass.explicitDependency = true;
    }
  }
  if (!pass.explicitDependency) {
    pass.externalStages = VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT;
  }
  return pass;
}

// A pass ending at BOTTOM_OF_PIPE does not chain with a TRANSFER barrier, as they share no bit;
// one ending at TRANSFER does.
bool chains(VkPipelineStageFlags passStages, VkPipelineStageFlags barrierStages) {
  const VkPipelineStageFlags second = expand(passStages);
  const VkPipelineStageFlags first = expand(barrierStages);
  // TOP_OF_PIPE in a second scope and BOTTOM_OF_PIPE in a first one stand for every stage.
  if ((second & (VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT)) ||
      (first & (VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT))) {
    return true;
  }
  return (second & first) != 0;
}

// Each named bit is cleared from the mask, so what remains after the table has no name there and
// is printed in hex.
std::string stageNames(VkPipelineStageFlags stages) {
  std::string names;
  const auto add = [&](const char* name) {
    if (!names.empty()) {
      names += '|';
    }
    names += name;
  };
  for (const StageName& s : kStageNames) {
    if (stages & s.stage) {
      add(s.name);
      stages &= ~s.stage;
    }
  }
  if (stages != 0) {
    char other[32];
    std::snprintf(other, sizeof(other), "0x%x", stages);
    add(other);
  }
  return names.empty() ? "NONE" : names;
}

// Clears the refusal as well, which otherwise outlasts the copy that caused it.
void CommandBufferLayouts::reset() {
  pending.clear();
  refusedCopy = false;
}

void CommandBufferLayouts::endRenderPass(VkRenderPass renderPass, const PassEnd& pass,
                                         const std::vector<VkImage>& images) {
  for (size_t a = 0; a < images.size() && a < pass.finalTransition.size(); ++a) {
    if (images[a] == VK_NULL_HANDLE) {
      continue;
    }
    if (pass.finalTransition[a]) {
      // Replaces any entry of an earlier pass, and transitionedAgain starts at false again.
      pending[images[a]] = {renderPass, pass};
    } else {
      pending.erase(images[a]); // its last layout change is no longer the earlier pass's
    }
  }
}

// Execution dependencies are global: any barrier orders every earlier command it chains with.
void CommandBufferLayouts::pipelineBarrier(VkPipelineStageFlags srcStages,
                                           const std::vector<VkImage>& transitioned) {
  for (auto it = pending.begin(); it != pending.end();) {
    // The entry goes even if the barrier does not name its image, since ordering does not depend
    // on which image is transitioned.
    if (chains(it->second.pass.externalStages, srcStages)) {
      it = pending.erase(it);
      continue;
    }
    for (VkImage image : transitioned) {
      // Once set, the flag stays: the pass's own dependency no longer covers the newer layout
      // change, so copyFrom stops accepting it.
      it->second.transitionedAgain = it->second.transitionedAgain || image == it->first;
    }
    ++it;
  }
}

// A pass ending at TRANSFER lets a copy follow directly. If a COLOR_ATTACHMENT_OUTPUT barrier
// first transitions the image, the two do not chain, the entry is flagged and the copy is refused.
// The entry stays, so a second copy is reported too.
std::optional<PendingTransition> CommandBufferLayouts::copyFrom(VkImage image) {
  const auto found = pending.find(image);
  if (found == pending.end() ||
      (!found->second.transitionedAgain &&
       chains(found->second.pass.externalStages, VK_PIPELINE_STAGE_TRANSFER_BIT))) {
    return std::nullopt;
  }
  refusedCopy = true;
  return found->second;
}

std::string copyBeforeFinalLayoutMessage(const char* call, VkCommandBuffer commandBuffer,
                                         VkImage image, const PendingTransition& transition) {
  const std::string stages = stageNames(transition.pass.externalStages);
  std::string scope = transition.pass.explicitDependency
                          ? "its dependencies from a subpass to VK_SUBPASS_EXTERNAL end at "
                          : "it has no dependency from a subpass to VK_SUBPASS_EXTERNAL, so the "
                            "implicit one ends it at ";
  scope += stages;
  char line[1024];
  // snprintf cuts a longer message at 1023 characters. The casts need Vulkan's non-dispatchable
  // handles to be pointers, as they are in 64-bit builds.
  std::snprintf(line, sizeof(line),
                "Validation Error: [ SIMULATED-copy-before-final-layout ] %s: commandBuffer %p "
                "reads image %p, whose last layout change is the final layout transition of "
                "render pass %p, and the copy is not ordered after it: %s, and no barrier "
                "recorded since has a srcStageMask that chains with that. Give the pass a "
                "dependency from its subpass to VK_SUBPASS_EXTERNAL whose dstStageMask the "
                "copy's barrier chains with (or transition the image in the command buffer).",
                call, static_cast<void*>(commandBuffer), static_cast<void*>(image),
                static_cast<void*>(transition.renderPass), scope.c_str());
  return line;
}

} // namespace simulated

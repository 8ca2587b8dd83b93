/*
 * Records the depth-only pass that fills the shadow map, or skips it while the map still holds
 * what would be drawn. Each call gathers the current inputs and compares them with those stored at
 * the last drawing. Once the pass is recorded, the inputs are stored as the new reference.
 */
#include "renderer/ShadowPass.h"

#include "renderer/FramePasses.h"
#include "renderer/Viewport.h"
#include "scene/Bounds.h"
#include "scene/GameObject.h"
#include "vulkan/CreateInfos.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/Swapchain.h"

ShadowPass::ShadowPass(DeviceContext& context, Swapchain& swapchain,
                       const std::map<PipelineKind, GraphicsPipeline>& pipelines)
    : context(context), swapchain(swapchain), pipelines(pipelines) {}

bool ShadowPass::record(VkCommandBuffer commandBuffer, uint32_t slot,
                        const std::vector<std::shared_ptr<GameObject>>& casters) {
  // Leaves before a label or render pass is opened, so a skipped frame records nothing and the map
  // keeps its earlier depths.
  if (!redraw.needed(inputs(casters))) {
    return false;
  }
  const CommandLabel label(context.debug(), commandBuffer, framePass(FramePass::Shadow).label);
  const ShadowMap& shadowMap = swapchain.shadowMap;
  VkClearValue clear{};
  // Depth 1.0 is the farthest value, so texels no caster covers count as lit.
  clear.depthStencil = {1.0f, 0};
  beginRenderPass(commandBuffer, shadowMap.renderPass, shadowMap.framebuffer,
                  {shadowMap.extent.width, shadowMap.extent.height}, &clear, 1);
  recordViewportAndScissor(commandBuffer, {shadowMap.extent.width, shadowMap.extent.height});
  vkCmdSetDepthBias(commandBuffer, 1.25f, 1.75f, 0.0f);
  vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                    pipelines.at(PipelineKind::ShadowStandard).pipeline);
  for (const auto& object : casters) {
    const glm::mat4& lightModel = object->shadowCaster.lightModel;
    // The shadow pipeline clamps depth: what lies before the light's near plane or beyond its
    // far plane still casts.
    if (!outsideClipVolume(lightModel, object->mesh->bounds, ClipPlanes::Sides)) {
      object->drawShadow(commandBuffer, slot);
    }
  }
  vkCmdEndRenderPass(commandBuffer);
  // Noted at recording, not at execution: later frames skip the pass on the strength of this
  // command buffer being submitted.
  redraw.drawn(inputs(casters));
  return true;
}

// The comparison goes element by element, so adding, removing or reordering casters also causes a
// redraw, even if none moved.
ShadowInputs ShadowPass::inputs(const std::vector<std::shared_ptr<GameObject>>& casters) const {
  ShadowInputs inputs;
  inputs.mapGeneration = swapchain.shadowMap.generation();
  inputs.pipelineGeneration = pipelines.at(PipelineKind::ShadowStandard).generation();
  inputs.casters.reserve(casters.size());
  for (const auto& object : casters) {
    inputs.casters.push_back(object->shadowCaster.lightModel);
  }
  return inputs;
}

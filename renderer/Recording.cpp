#include "renderer/Renderer.h"

#include "scene/Bounds.h"
#include "scene/GameObject.h"
#include "vulkan/CreateInfos.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/Swapchain.h"
#include "vulkan/VulkanError.h"

#include <array>
#include <stdexcept>

namespace {

void beginCommandBuffer(VkCommandBuffer commandBuffer, const char* failure) {
  VkCommandBufferBeginInfo beginInfo{};
  beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  vkCheck(vkBeginCommandBuffer(commandBuffer, &beginInfo), failure);
}

// Both are dynamic state in every pipeline: the whole of extent, at depths from minDepth to
// maxDepth (standard 0 to 1).
void recordViewportAndScissor(VkCommandBuffer commandBuffer, VkExtent2D extent,
                              float minDepth = 0.0f, float maxDepth = 1.0f) {
  const VkViewport viewport{
      0.0f,     0.0f,    static_cast<float>(extent.width), static_cast<float>(extent.height),
      minDepth, maxDepth};
  vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
  const VkRect2D scissor{{0, 0}, extent};
  vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
}

} // namespace

void Renderer::recordComputeCommandBuffer(VkCommandBuffer commandBuffer) {
  beginCommandBuffer(commandBuffer, "failed to begin recording compute command buffer!");
  timingBegins(commandBuffer, FrameCommands::Compute);
  if (particlesEnabled && !skipped.compute) {
    const CommandLabel label(context.debug(), commandBuffer, framePass(FramePass::Compute).label);
    if (!particleSystems.empty()) {
      // Orders this simulation after the earlier frames' work on the particle buffers: the
      // previous slot's writes become readable, and this slot's buffer is rewritten only after
      // the simulation and the vertex fetch that used it two frames ago.
      VkMemoryBarrier barrier{};
      barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
      barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
      barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
      vkCmdPipelineBarrier(
          commandBuffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT,
          VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
    }
    vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, computePipeline.pipeline);
    for (ParticleSystem& system : particleSystems) {
      system.dispatch(commandBuffer, currentFrame);
    }
  }
  passEnded(commandBuffer, FramePass::Compute);
  vkCheck(vkEndCommandBuffer(commandBuffer), "failed to record compute command buffer!");
}

void Renderer::recordCommandBuffer(VkCommandBuffer commandBuffer, uint32_t imageIndex) {
  beginCommandBuffer(commandBuffer, "Failed to begin command buffer submission");
  timingBegins(commandBuffer, FrameCommands::Graphics);
  const bool shadowPass = shadowPassNeeded();
  if (shadowPass) {
    recordShadowPass(commandBuffer);
  }
  passEnded(commandBuffer, FramePass::Shadow);
  if (timing && !shadowPass) {
    gpuTimer.passLeftOut(currentFrame, FramePass::Shadow);
  }
  recordMainPass(commandBuffer, imageIndex);
  readBack_.recordCopy(commandBuffer, currentFrame, imageIndex);
  vkCheck(vkEndCommandBuffer(commandBuffer), "Failed to record command buffer!");
}

void Renderer::recordShadowPass(VkCommandBuffer commandBuffer) {
  const CommandLabel label(context.debug(), commandBuffer, framePass(FramePass::Shadow).label);
  const ShadowMap& shadowMap = swapchain.shadowMap;
  VkClearValue clear{};
  clear.depthStencil = {1.0f, 0};
  beginRenderPass(commandBuffer, shadowMap.renderPass, shadowMap.framebuffer,
                  {shadowMap.extent.width, shadowMap.extent.height}, &clear, 1);
  recordViewportAndScissor(commandBuffer, {shadowMap.extent.width, shadowMap.extent.height});
  vkCmdSetDepthBias(commandBuffer, 1.25f, 1.75f, 0.0f);
  vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                    pipelines.at(PipelineKind::ShadowStandard).pipeline);
  for (const auto& object : gameObjects) {
    const glm::mat4& lightModel = object->shadowCaster.lightModel;
    // The shadow pipeline clamps depth: what lies before the light's near plane or beyond its
    // far plane still casts.
    if (!outsideClipVolume(lightModel, object->mesh->bounds, ClipPlanes::Sides)) {
      object->drawShadow(commandBuffer, currentFrame);
    }
  }
  vkCmdEndRenderPass(commandBuffer);
  shadowRedraw.drawn(shadowInputs());
}

ShadowInputs Renderer::shadowInputs() const {
  ShadowInputs inputs;
  inputs.mapGeneration = swapchain.shadowMap.generation();
  inputs.pipelineGeneration = pipelines.at(PipelineKind::ShadowStandard).generation();
  inputs.casters.reserve(gameObjects.size());
  for (const auto& object : gameObjects) {
    inputs.casters.push_back(object->shadowCaster.lightModel);
  }
  return inputs;
}

bool Renderer::shadowPassNeeded() const {
  if (!shadowsEnabled || skipped.shadow) {
    return false;
  }
  return shadowRedraw.needed(shadowInputs());
}

void Renderer::recordMainPass(VkCommandBuffer commandBuffer, uint32_t imageIndex) {
  const DebugUtils& debug = context.debug();
  debug.beginLabel(commandBuffer, "main pass");
  std::array<VkClearValue, 2> clears{};
  clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
  clears[1].depthStencil = {1.0f, 0};
  beginRenderPass(commandBuffer, swapchain.renderPass, swapchain.mainFramebuffer(imageIndex),
                  qualityChanges_.drawnExtent(), clears.data(),
                  static_cast<uint32_t>(clears.size()));

  debug.beginLabel(commandBuffer, framePass(FramePass::Objects).label);
  vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                    pipelines.at(PipelineKind::Standard).pipeline);
  setViewportAndScissor(commandBuffer);
  if (!skipped.objects) {
    for (const auto& object : gameObjects) {
      // Nothing of an object wholly outside the view would be drawn.
      const ObjectUniform& uniform = object->uniforms.data;
      if (!outsideView(uniform.viewProjection, uniform.model, object->mesh->bounds)) {
        object->draw(commandBuffer, currentFrame);
      }
    }
  }
  debug.endLabel(commandBuffer);
  passEnded(commandBuffer, FramePass::Objects);

  const PipelineKind terrainKind =
      terrainWireframe ? PipelineKind::TerrainWireframe : PipelineKind::Terrain;
  debug.beginLabel(commandBuffer, framePass(FramePass::Terrain).label);
  vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                    pipelines.at(terrainKind).pipeline);
  setViewportAndScissor(commandBuffer);
  if (!skipped.terrain) {
    terrain->draw(commandBuffer, currentFrame);
  }
  debug.endLabel(commandBuffer);
  passEnded(commandBuffer, FramePass::Terrain);

  // The sky after the opaque geometry: it lies exactly on the far plane (a viewport whose depth
  // range is the far plane alone), and its depth test (less or equal, no writes) passes only
  // where the depth is still the clear value, so it is shaded only where nothing covers it.
  // Before the particles, which blend over it.
  debug.beginLabel(commandBuffer, framePass(FramePass::Sky).label);
  vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                    pipelines.at(PipelineKind::Skybox).pipeline);
  recordViewportAndScissor(commandBuffer, qualityChanges_.drawnExtent(), 1.0f, 1.0f);
  if (!skipped.sky) {
    skybox->draw(commandBuffer, currentFrame);
  }
  debug.endLabel(commandBuffer);
  passEnded(commandBuffer, FramePass::Sky);

  if (particlesEnabled && !skipped.particles) {
    const CommandLabel label(debug, commandBuffer, framePass(FramePass::Particles).label);
    vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                      pipelines.at(PipelineKind::Particles).pipeline);
    setViewportAndScissor(commandBuffer);
    for (ParticleSystem& system : particleSystems) {
      system.draw(commandBuffer, currentFrame);
    }
  }
  if (swapchain.scaledScene()) {
    // The scene is in the scene image: scaled up into the swapchain image, with the overlay on
    // top at the window's own size.
    vkCmdEndRenderPass(commandBuffer);
    beginRenderPass(commandBuffer, swapchain.upscalePass, swapchain.framebuffers[imageIndex],
                    swapchain.extent, nullptr, 0);
    const CommandLabel label(debug, commandBuffer, "upscale");
    qualityChanges_.recordUpscale(commandBuffer);
  }
  if (overlay.visible()) {
    const CommandLabel label(debug, commandBuffer, "overlay");
    overlay.record(commandBuffer);
  }
  vkCmdEndRenderPass(commandBuffer);
  debug.endLabel(commandBuffer);
  passEnded(commandBuffer, FramePass::Particles);
}

void Renderer::setViewportAndScissor(VkCommandBuffer commandBuffer) {
  recordViewportAndScissor(commandBuffer, qualityChanges_.drawnExtent());
}

void Renderer::timingBegins(VkCommandBuffer commandBuffer, FrameCommands commands) {
  if (timing) {
    gpuTimer.begin(commandBuffer, currentFrame, commands);
  }
}

void Renderer::passEnded(VkCommandBuffer commandBuffer, FramePass pass) {
  if (timing) {
    gpuTimer.passEnded(commandBuffer, currentFrame, pass);
  }
}

#include "renderer/Renderer.h"

#include "renderer/Viewport.h"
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

} // namespace

void Renderer::recordComputeCommandBuffer(VkCommandBuffer commandBuffer) {
  beginCommandBuffer(commandBuffer, "failed to begin recording compute command buffer!");
  gpuTimer.begin(commandBuffer, currentFrame, FrameCommands::Compute);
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
  gpuTimer.passEnded(commandBuffer, currentFrame, FramePass::Compute);
  vkCheck(vkEndCommandBuffer(commandBuffer), "failed to record compute command buffer!");
}

void Renderer::recordCommandBuffer(VkCommandBuffer commandBuffer, uint32_t imageIndex) {
  beginCommandBuffer(commandBuffer, "Failed to begin command buffer submission");
  gpuTimer.begin(commandBuffer, currentFrame, FrameCommands::Graphics);
  const bool shadowDrawn = shadowsEnabled && !skipped.shadow &&
                           shadowPass.record(commandBuffer, currentFrame, gameObjects);
  gpuTimer.passEnded(commandBuffer, currentFrame, FramePass::Shadow);
  if (!shadowDrawn) {
    gpuTimer.passLeftOut(currentFrame, FramePass::Shadow);
  }
  recordMainPass(commandBuffer, imageIndex);
  readBack_.recordCopy(commandBuffer, currentFrame, imageIndex);
  vkCheck(vkEndCommandBuffer(commandBuffer), "Failed to record command buffer!");
}

void Renderer::recordMainPass(VkCommandBuffer commandBuffer, uint32_t imageIndex) {
  const DebugUtils& debug = context.debug();
  debug.beginLabel(commandBuffer, "main pass");
  std::array<VkClearValue, 2> clears{};
  clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
  clears[1].depthStencil = {1.0f, 0};
  beginRenderPass(commandBuffer, swapchain.renderPass, swapchain.mainFramebuffer(imageIndex),
                  sceneScale_.drawnExtent(), clears.data(), static_cast<uint32_t>(clears.size()));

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
  gpuTimer.passEnded(commandBuffer, currentFrame, FramePass::Objects);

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
  gpuTimer.passEnded(commandBuffer, currentFrame, FramePass::Terrain);

  // The sky after the opaque geometry: it lies exactly on the far plane (a viewport whose depth
  // range is the far plane alone), and its depth test (less or equal, no writes) passes only
  // where the depth is still the clear value, so it is shaded only where nothing covers it.
  // Before the particles, which blend over it.
  debug.beginLabel(commandBuffer, framePass(FramePass::Sky).label);
  vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS,
                    pipelines.at(PipelineKind::Skybox).pipeline);
  recordViewportAndScissor(commandBuffer, sceneScale_.drawnExtent(), 1.0f, 1.0f);
  if (!skipped.sky) {
    skybox->draw(commandBuffer, currentFrame);
  }
  debug.endLabel(commandBuffer);
  gpuTimer.passEnded(commandBuffer, currentFrame, FramePass::Sky);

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
    sceneScale_.recordUpscale(commandBuffer);
  }
  if (overlay.visible()) {
    const CommandLabel label(debug, commandBuffer, "overlay");
    overlay.record(commandBuffer);
  }
  vkCmdEndRenderPass(commandBuffer);
  debug.endLabel(commandBuffer);
  gpuTimer.passEnded(commandBuffer, currentFrame, FramePass::Particles);
}

void Renderer::setViewportAndScissor(VkCommandBuffer commandBuffer) {
  recordViewportAndScissor(commandBuffer, sceneScale_.drawnExtent());
}

#include "renderer/Renderer.h"

#include "renderer/SkyMatrix.h"
#include "vulkan/VulkanError.h"

#include "platform/Window.h"
#include "scene/Camera.h"
#include "scene/GameObject.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/Swapchain.h"

#include <glm/gtc/quaternion.hpp>

#include <array>
#include <limits>
#include <stdexcept>

namespace {
const char* const kWaitFailed = "Failed to wait for a frame in flight!";
const char* const kResetFenceFailed = "Failed to reset a frame's fence!";
const char* const kResetCommandBufferFailed = "Failed to reset a frame's command buffer!";
} // namespace

void Renderer::waitForSlot(uint32_t slot) {
  const std::array<VkFence, 2> fences = {swapchain.computeInFlightFences[slot],
                                         swapchain.inFlightFences[slot]};
  // Without a timeout the wait fails only for a lost device or exhausted memory.
  vkCheck(vkWaitForFences(context.device, static_cast<uint32_t>(fences.size()), fences.data(),
                          VK_TRUE, std::numeric_limits<uint64_t>::max()),
          kWaitFailed);
  gpuTimer.collect(slot);
  readBack_.slotFinished(slot);
  shaderReload_.slotFinished(slot);
}

void Renderer::update(float deltaTime) {
  const uint32_t slot = currentFrame;
  // The GPU may still read this slot's uniform buffers from two frames ago; rewriting them is
  // only safe once both of the slot's fences have signalled.
  waitForSlot(slot);
  // Between two frames, and after the wait, so that a shader saved during it is in this frame:
  // the pipelines of saved shaders are replaced before this one records.
  shaderReload_.poll();

  lighting.update(camera->position, deltaTime);
  uniformBuffers.updateCamera(*camera, slot);
  uniformBuffers.updateLights(lighting, slot);
  skybox->update(skyMatrix(camera->projection, camera->orientation), slot);
  for (const auto& object : gameObjects) {
    object->updateUniforms(*camera, lighting, slot);
  }
  terrain->update(*camera, lighting, slot, quality.terrainDetail);
  sceneScale_.steer(deltaTime);
  if (particlesEnabled) {
    for (ParticleSystem& system : particleSystems) {
      system.update(deltaTime, *camera, slot, sceneScale_.renderScale());
    }
  }
  overlay.prepare(deltaTime);
}

void Renderer::submitCompute(bool signalGraphics) {
  const uint32_t cf = currentFrame;
  vkCheck(vkResetFences(context.device, 1, &swapchain.computeInFlightFences[cf]),
          kResetFenceFailed);
  vkCheck(vkResetCommandBuffer(computeCommandBuffers[cf], 0), kResetCommandBufferFailed);
  recordComputeCommandBuffer(computeCommandBuffers[cf]);
  VkSubmitInfo computeSubmit{};
  computeSubmit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  computeSubmit.commandBufferCount = 1;
  computeSubmit.pCommandBuffers = &computeCommandBuffers[cf];
  if (signalGraphics) {
    computeSubmit.signalSemaphoreCount = 1;
    computeSubmit.pSignalSemaphores = &swapchain.computeFinishedSemaphores[cf];
  }
  vkCheck(
      vkQueueSubmit(context.graphicsQueue, 1, &computeSubmit, swapchain.computeInFlightFences[cf]),
      "failed to submit compute command buffer!");
}

void Renderer::simulateFrame() {
  // Only the particle simulation runs on the device; nothing waits on it but the slot's fence.
  submitCompute(false);
  frameClock.frameHandedOn();
  readBack_.frameSimulated();
  advanceSlot();
}

void Renderer::submitGraphics(const TargetImage& image) {
  const uint32_t cf = currentFrame;
  submitCompute(true);

  vkCheck(vkResetFences(context.device, 1, &swapchain.inFlightFences[cf]), kResetFenceFailed);
  vkCheck(vkResetCommandBuffer(commandBuffers[cf], 0), kResetCommandBufferFailed);
  recordCommandBuffer(commandBuffers[cf], image.index);

  // The particle draw reads the simulation results as vertex input; the acquired image is
  // first touched as a colour attachment. An image with nothing to wait on was last used by a
  // frame the render pass's dependency (and a capture's copy by its barrier) orders before.
  const std::array<VkSemaphore, 2> waitSemaphores = {swapchain.computeFinishedSemaphores[cf],
                                                     image.ready};
  const std::array<VkPipelineStageFlags, 2> waitStages = {
      VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.waitSemaphoreCount = image.ready != VK_NULL_HANDLE ? 2u : 1u;
  submit.pWaitSemaphores = waitSemaphores.data();
  submit.pWaitDstStageMask = waitStages.data();
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commandBuffers[cf];
  submit.signalSemaphoreCount = image.drawn != VK_NULL_HANDLE ? 1u : 0u;
  submit.pSignalSemaphores = &image.drawn;
  vkCheck(vkQueueSubmit(context.graphicsQueue, 1, &submit, swapchain.inFlightFences[cf]),
          "failed to submit draw command buffer!");
}

void Renderer::drawFrame() {
  const uint32_t cf = currentFrame;
  waitForSlot(cf);
  if (readBack_.skipsDrawing()) {
    simulateFrame();
    return;
  }

  // Acquire before any submission: an out-of-date swapchain then leaves no semaphore signalled
  // without a waiter.
  const std::optional<TargetImage> image = swapchain.acquire(cf);
  if (!image) {
    recreateSwapchain();
    return;
  }
  submitGraphics(*image);
  const Handover handover = swapchain.present(*image);
  if (handover != Handover::OutOfDate) {
    frameClock.frameHandedOn();
    readBack_.framePresented(cf);
    advanceSlot();
  }
  if (handover != Handover::Done) {
    recreateSwapchain();
  }
}

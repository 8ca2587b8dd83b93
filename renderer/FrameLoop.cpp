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
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>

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
  if (timing) {
    gpuTimer.collect(slot);
  }
  if (shaderReload) {
    shaderReload->slotFinished(slot);
  }
}

void Renderer::update(float deltaTime) {
  const uint32_t slot = currentFrame;
  // The GPU may still read this slot's uniform buffers from two frames ago; rewriting them is
  // only safe once both of the slot's fences have signalled.
  waitForSlot(slot);
  // Between two frames, and after the wait, so that a shader saved during it is in this frame:
  // the pipelines of saved shaders are replaced before this one records.
  if (shaderReload) {
    shaderReload->poll();
  }

  lighting.update(camera->position, deltaTime);
  uniformBuffers.updateCamera(*camera, slot);
  uniformBuffers.updateLights(lighting, slot);
  skybox->update(skyMatrix(camera->projection, camera->orientation), slot);
  for (const auto& object : gameObjects) {
    object->updateUniforms(*camera, lighting, slot);
  }
  terrain->update(*camera, lighting, slot, quality.terrainDetail);
  steerRenderScale(deltaTime);
  if (particlesEnabled) {
    for (ParticleSystem& system : particleSystems) {
      system.update(deltaTime, *camera, slot, currentScale);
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
  ++presentedCount;
  currentFrame = (currentFrame + 1) % kFramesInFlight;
}

void Renderer::drawFrame() {
  const uint32_t cf = currentFrame;
  waitForSlot(cf);
  if (capture.skipsDrawing(presentedCount + 1)) {
    simulateFrame();
    return;
  }

  // Acquire before any submission: an out-of-date swapchain then leaves no semaphore signalled
  // without a waiter.
  uint32_t imageIndex = 0;
  const VkResult acquired =
      vkAcquireNextImageKHR(context.device, swapchain.handle, std::numeric_limits<uint64_t>::max(),
                            swapchain.imageAvailableSemaphores[cf], VK_NULL_HANDLE, &imageIndex);
  if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
    recreateSwapchain();
    return;
  }
  if (acquired != VK_SUBOPTIMAL_KHR) {
    vkCheck(acquired, "Failed to acquire swap chain image!");
  }

  submitCompute(true);

  vkCheck(vkResetFences(context.device, 1, &swapchain.inFlightFences[cf]), kResetFenceFailed);
  vkCheck(vkResetCommandBuffer(commandBuffers[cf], 0), kResetCommandBufferFailed);
  recordCommandBuffer(commandBuffers[cf], imageIndex);

  const std::array<VkSemaphore, 2> waitSemaphores = {swapchain.computeFinishedSemaphores[cf],
                                                     swapchain.imageAvailableSemaphores[cf]};
  // The particle draw reads the simulation results as vertex input; the acquired image is
  // first touched as a colour attachment.
  const std::array<VkPipelineStageFlags, 2> waitStages = {
      VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT};
  VkSemaphore renderFinished = swapchain.renderFinishedSemaphores[imageIndex];
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.waitSemaphoreCount = static_cast<uint32_t>(waitSemaphores.size());
  submit.pWaitSemaphores = waitSemaphores.data();
  submit.pWaitDstStageMask = waitStages.data();
  submit.commandBufferCount = 1;
  submit.pCommandBuffers = &commandBuffers[cf];
  submit.signalSemaphoreCount = 1;
  submit.pSignalSemaphores = &renderFinished;
  vkCheck(vkQueueSubmit(context.graphicsQueue, 1, &submit, swapchain.inFlightFences[cf]),
          "failed to submit draw command buffer!");

  VkPresentInfoKHR present{};
  present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  present.waitSemaphoreCount = 1;
  present.pWaitSemaphores = &renderFinished;
  present.swapchainCount = 1;
  present.pSwapchains = &swapchain.handle;
  present.pImageIndices = &imageIndex;
  const VkResult presented = vkQueuePresentKHR(context.presentQueue, &present);
  if (presented == VK_SUCCESS || presented == VK_SUBOPTIMAL_KHR) {
    ++presentedCount;
    if (readsBack(presentedCount)) {
      vkCheck(vkWaitForFences(context.device, 1, &swapchain.inFlightFences[cf], VK_TRUE,
                              std::numeric_limits<uint64_t>::max()),
              kWaitFailed);
      if (capture.captures(presentedCount)) {
        const std::string path = capture.pathFor(presentedCount);
        frameCapture.save(path, swapchain.imageFormat);
        std::cout << "Captured " << path << std::endl;
      }
      if (screenshotRequested) {
        screenshotRequested = false;
        saveScreenshot();
      }
    }
    currentFrame = (currentFrame + 1) % kFramesInFlight;
    // A window that was resized or minimised may still present without complaint.
    if (swapchain.window.takeResize()) {
      recreateSwapchain();
    }
  } else if (presented == VK_ERROR_OUT_OF_DATE_KHR) {
    recreateSwapchain();
  } else {
    vkCheck(presented, "Failed to present swap chain image!");
  }
}

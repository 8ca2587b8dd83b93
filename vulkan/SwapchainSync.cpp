// The swapchain's synchronisation objects: semaphores and fences per frame slot, and one
// render-finished semaphore per swapchain image.
#include "vulkan/Constants.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/Swapchain.h"
#include "vulkan/VulkanError.h"

#include <stdexcept>

namespace {

constexpr const char* kPerImageFailure = "Failed to create per image sync objects!";
constexpr const char* kPerFrameFailure = "Failed to create per frame sync objects!";

// Returns a new binary semaphore that the caller owns, or throws VulkanError with the given text,
// which tells per-image from per-frame failures.
VkSemaphore makeSemaphore(VkDevice device, const char* failure) {
  VkSemaphoreCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
  VkSemaphore semaphore = VK_NULL_HANDLE;
  vkCheck(vkCreateSemaphore(device, &info, nullptr, &semaphore), failure);
  return semaphore;
}

// The fence starts signalled so that a wait on a slot that has never been submitted returns at
// once; an unsignalled one would block that first wait forever.
VkFence makeSignalledFence(VkDevice device) {
  VkFenceCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  info.flags = VK_FENCE_CREATE_SIGNALED_BIT;
  VkFence fence = VK_NULL_HANDLE;
  vkCheck(vkCreateFence(device, &info, nullptr, &fence), kPerFrameFailure);
  return fence;
}

} // namespace

// Needs images to be filled already, because the render-finished semaphores are counted from it.
// All five vectors are sized before the first handle is made, so if a creation throws, the
// remaining entries are null handles, which the destroy functions ignore.
void Swapchain::createSyncObjects() {
  VkDevice device = context.device;
  imageAvailableSemaphores.resize(kFramesInFlight);
  renderFinishedSemaphores.resize(images.size());
  computeFinishedSemaphores.resize(kFramesInFlight);
  inFlightFences.resize(kFramesInFlight);
  computeInFlightFences.resize(kFramesInFlight);

  for (auto& semaphore : renderFinishedSemaphores) {
    semaphore = makeSemaphore(device, kPerImageFailure);
  }
  for (uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
    imageAvailableSemaphores[slot] = makeSemaphore(device, kPerFrameFailure);
    computeFinishedSemaphores[slot] = makeSemaphore(device, kPerFrameFailure);
    inFlightFences[slot] = makeSignalledFence(device);
    computeInFlightFences[slot] = makeSignalledFence(device);
  }
}

// Keeps the semaphores that still have an image and changes just the tail: going from 3 images to
// 4 adds one, going back destroys the last. It must run after images holds the new set, and no
// pending work may still use a semaphore dropped here.
void Swapchain::resizeRenderFinishedSemaphores() {
  // Every acquired image index needs its own semaphore; the count may change on re-creation.
  while (renderFinishedSemaphores.size() > images.size()) {
    vkDestroySemaphore(context.device, renderFinishedSemaphores.back(), nullptr);
    renderFinishedSemaphores.pop_back();
  }
  while (renderFinishedSemaphores.size() < images.size()) {
    renderFinishedSemaphores.push_back(makeSemaphore(context.device, kPerImageFailure));
  }
}

// The device must have finished with these objects before this runs. Clearing the vectors
// afterwards makes a second call do nothing.
void Swapchain::destroySyncObjects() {
  VkDevice device = context.device;
  for (VkSemaphore semaphore : renderFinishedSemaphores) {
    vkDestroySemaphore(device, semaphore, nullptr);
  }
  renderFinishedSemaphores.clear();
  // One count serves four vectors because createSyncObjects sizes them alike; sizing one
  // differently there would leak handles or read out of range here.
  for (uint32_t slot = 0; slot < imageAvailableSemaphores.size(); ++slot) {
    vkDestroySemaphore(device, imageAvailableSemaphores[slot], nullptr);
    vkDestroySemaphore(device, computeFinishedSemaphores[slot], nullptr);
    vkDestroyFence(device, inFlightFences[slot], nullptr);
    vkDestroyFence(device, computeInFlightFences[slot], nullptr);
  }
  imageAvailableSemaphores.clear();
  computeFinishedSemaphores.clear();
  inFlightFences.clear();
  computeInFlightFences.clear();
}

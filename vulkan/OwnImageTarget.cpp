/*
 * Stands in for a swapchain in a run without a window: it makes a fixed set of images and hands
 * them out in turn. create settles format and usage and makes the images with their memory,
 * acquire walks through them by index, and destroy releases them. acquire needs a create before
 * it, because it divides by the number of images.
 */
#include "vulkan/OwnImageTarget.h"

#include "vulkan/CreateInfos.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/VulkanError.h"

#include <iostream>
#include <stdexcept>
#include <string>

namespace {

// As many as a window surface of Mesa's X11 offers (one more than its minimum of three), so a
// headless run keeps as many frames of work queued as a windowed one.
constexpr uint32_t kImageCount = 4;

} // namespace

OwnImageTarget::OwnImageTarget(DeviceContext& context, WindowSize size,
                               PresentModeRequest presentMode)
    : context(context), size(size), presentMode(presentMode) {}

void OwnImageTarget::create(VkImageUsageFlags extraUsage) {
  // The flag outlives destroy, so creating the images again does not repeat the warning.
  if (presentMode != PresentModeRequest::Standard && !presentModeWarned) {
    std::cerr << "Warning: SOLVENNE_PRESENT_MODE has no effect in a headless run (nothing is "
                 "presented)"
              << std::endl;
    presentModeWarned = true;
  }
  const PhysicalDeviceInfo& device = context.selectedPhysicalDevice();
  // No surface has checked the size: the device's own limits do.
  const std::string shortfall =
      drawableSizeShortfall(device.properties.limits, size.width, size.height);
  if (!shortfall.empty()) {
    throw std::runtime_error("SOLVENNE_HEADLESS=" + std::to_string(size.width) + "x" +
                             std::to_string(size.height) + " is larger than " +
                             device.properties.deviceName + " can draw: " + shortfall);
  }
  if (device.copyableFormats.empty()) {
    throw std::runtime_error("Failed to find supported format!");
  }
  imageFormat = device.copyableFormats.front();
  // The transfer source usage goes with finalLayout, which leaves a finished frame ready to be
  // copied from.
  imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | extraUsage;
  ownImages.resize(kImageCount);
  memory.resize(kImageCount);
  for (uint32_t i = 0; i < kImageCount; ++i) {
    createImageWithMemory(
        context, makeImageInfo(imageFormat, extent(), imageUsage, 1, 1, VK_SAMPLE_COUNT_1_BIT),
        ownImages[i], memory[i], "Failed to create image!");
    context.nameObject(memory[i], "swapchain image " + std::to_string(i) + " memory");
  }
  // Starts the round again at the first image, wherever an earlier set had got to.
  next = 0;
}

void OwnImageTarget::destroy() {
  for (size_t i = 0; i < ownImages.size(); ++i) {
    // Each image goes before the memory that backs it.
    destroyHandle(context.device, ownImages[i], vkDestroyImage);
    destroyHandle(context.device, memory[i], vkFreeMemory);
  }
  // Emptying both lists makes a second destroy do nothing.
  ownImages.clear();
  memory.clear();
}

// Waits for nothing and leaves both arguments unused; the result holds an image on each call. With
// four images the indices run 0, 1, 2, 3, 0.
std::optional<TargetImage> OwnImageTarget::acquire(VkSemaphore, const std::vector<VkSemaphore>&) {
  const uint32_t index = next;
  next = (next + 1) % static_cast<uint32_t>(ownImages.size());
  return TargetImage{index, VK_NULL_HANDLE, VK_NULL_HANDLE};
}

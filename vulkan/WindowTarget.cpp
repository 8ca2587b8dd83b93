/*
 * Provides the window's swapchain as the images a frame ends in. A frame acquires an image, draws
 * into it and presents it, and both ends report when the swapchain no longer fits the window. The
 * surface capabilities are shared state: waitUntilDrawable refreshes their extents and create
 * sizes the images from them. A rebuild therefore waits for a drawable window, destroys the old
 * swapchain and creates the new one, in that order for the last two.
 */
#include "vulkan/WindowTarget.h"

#include "platform/Window.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/Enumerate.h"
#include "vulkan/SwapchainChoices.h"
#include "vulkan/VulkanError.h"

#include <GLFW/glfw3.h>

#include <array>
#include <iostream>
#include <limits>
#include <stdexcept>

WindowTarget::WindowTarget(Window& window, DeviceContext& context, PresentModeRequest presentMode)
    : window(window), context(context), presentMode(presentMode),
      capabilities(context.selectedPhysicalDevice().surfaceCapabilities) {}

// Expects no live swapchain: the handle is overwritten, and no old swapchain is passed on, so
// destroy has to come first when rebuilding.
void WindowTarget::create(VkImageUsageFlags extraUsage) {
  const PhysicalDeviceInfo& device = context.selectedPhysicalDevice();
  const VkSurfaceFormatKHR surfaceFormat = chooseSurfaceFormat(device.surfaceFormats);
  const VkPresentModeKHR mode = choosePresentMode(device.presentModes, presentMode);
  // The flag keeps the warning to one per target, although create runs again on each rebuild.
  if (presentMode != PresentModeRequest::Standard && mode != presentModeOf(presentMode) &&
      !presentModeWarned) {
    std::cerr << "Warning: the window surface does not offer SOLVENNE_PRESENT_MODE="
              << presentModeName(presentMode) << "; presenting with " << presentModeLabel(mode)
              << " instead" << std::endl;
    presentModeWarned = true;
  }
  int width = 0;
  int height = 0;
  // The window is asked for its size when the surface leaves the choice to the swapchain.
  // Otherwise width and height stay 0, and chooseExtent returns the current extent without reading
  // them.
  if (capabilities.currentExtent.width == UINT32_MAX) {
    glfwGetFramebufferSize(window.handle, &width, &height);
  }
  imageExtent = chooseExtent(capabilities, width, height);

  VkSwapchainCreateInfoKHR createInfo{};
  createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
  createInfo.surface = context.surface;
  createInfo.minImageCount = chooseImageCount(capabilities);
  createInfo.imageFormat = surfaceFormat.format;
  createInfo.imageColorSpace = surfaceFormat.colorSpace;
  createInfo.imageExtent = imageExtent;
  createInfo.imageArrayLayers = 1;
  // Frame capture reads the images back; the surface need not allow that.
  if ((capabilities.supportedUsageFlags & extraUsage) != extraUsage) {
    throw std::runtime_error("The window surface does not allow copying from its images, which "
                             "frame capture (SOLVENNE_CAPTURE_FRAMES) needs!");
  }
  imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | extraUsage |
               (capabilities.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
  createInfo.imageUsage = imageUsage;
  // Both family indices must have been found before this point. Where they differ, concurrent
  // sharing lets the graphics and present queues use an image without an ownership transfer; one
  // common family needs no sharing.
  const std::array<uint32_t, 2> families = {*context.queueFamilies.graphicsAndComputeFamily,
                                            *context.queueFamilies.presentFamily};
  if (families[0] != families[1]) {
    createInfo.imageSharingMode = VK_SHARING_MODE_CONCURRENT;
    createInfo.queueFamilyIndexCount = 2;
    createInfo.pQueueFamilyIndices = families.data();
  } else {
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  }
  createInfo.preTransform = capabilities.currentTransform;
  createInfo.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
  createInfo.presentMode = mode;
  createInfo.clipped = VK_TRUE;
  createInfo.oldSwapchain = VK_NULL_HANDLE;
  vkCheck(vkCreateSwapchainKHR(context.device, &createInfo, nullptr, &swapchain),
          "Failed to create swap chain!");
  imageFormat = surfaceFormat.format;

  // The driver may make more images than the minimum asked for, so the real list is fetched. The
  // images belong to the swapchain and go with it; they are not destroyed one by one.
  swapchainImages = enumerate<VkImage>(
      [&](uint32_t* count, VkImage* items) {
        return vkGetSwapchainImagesKHR(context.device, swapchain, count, items);
      },
      "Failed to get swap chain images!");
  context.nameObject(swapchain, "swapchain");
}

void WindowTarget::destroy() {
  if (swapchain != VK_NULL_HANDLE) {
    destroyHandle(context.device, swapchain, vkDestroySwapchainKHR);
  }
}

// Blocks until a swapchain can be built and returns true, or returns false when the window is
// asked to close while it has no area. The area is tested first, so a closing window that still
// has one gives true.
bool WindowTarget::waitUntilDrawable() {
  // While the window has no area nothing is rebuilt: the loop waits for events, and asks again
  // a few times a second, since a surface that reports no extent sends no event when it
  // regains one.
  constexpr double kNoAreaPollSeconds = 0.1;
  VkSurfaceCapabilitiesKHR fresh{};
  while (true) {
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window.handle, &width, &height);
    vkCheck(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(context.selectedPhysicalDevice().handle,
                                                      context.surface, &fresh),
            "Failed to retrieve surface capabilities for a physical device.");
    if (hasDrawableArea(fresh, width, height)) {
      break;
    }
    if (glfwWindowShouldClose(window.handle)) {
      return false;
    }
    // This wait also processes window events, which is what lets the size and the close flag
    // change between passes. GLFW allows it on the main thread only.
    glfwWaitEventsTimeout(kNoAreaPollSeconds);
  }
  // Just the extents are taken over; image counts, usage flags and transform keep their earlier
  // values.
  capabilities.currentExtent = fresh.currentExtent;
  capabilities.minImageExtent = fresh.minImageExtent;
  capabilities.maxImageExtent = fresh.maxImageExtent;
  return true;
}

// Blocks without a time limit until an image is free. The returned index picks the image, and
// imageAvailable is signalled once the image may be drawn into.
std::optional<TargetImage> WindowTarget::acquire(VkSemaphore imageAvailable,
                                                 const std::vector<VkSemaphore>& renderFinished) {
  uint32_t index = 0;
  const VkResult acquired =
      vkAcquireNextImageKHR(context.device, swapchain, std::numeric_limits<uint64_t>::max(),
                            imageAvailable, VK_NULL_HANDLE, &index);
  if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
    // No image was acquired and the semaphore stays unsignalled, so it can be used again after the
    // rebuild.
    return std::nullopt;
  }
  // A suboptimal swapchain still hands out an image and signals the semaphore, so the frame has to
  // go on; vkCheck would throw on this code because it is not VK_SUCCESS.
  if (acquired != VK_SUBOPTIMAL_KHR) {
    vkCheck(acquired, "Failed to acquire swap chain image!");
  }
  // The semaphore is picked by image index, not by frame slot, since presentation may hold it
  // until that image is acquired again. The vector must cover each image; at() throws if it is too
  // short.
  return TargetImage{index, imageAvailable, renderFinished.at(index)};
}

// Queues the image for display once image.drawn is signalled, so the graphics submission that
// signals it must come first.
Handover WindowTarget::present(const TargetImage& image) {
  VkPresentInfoKHR info{};
  info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
  info.waitSemaphoreCount = 1;
  info.pWaitSemaphores = &image.drawn;
  info.swapchainCount = 1;
  info.pSwapchains = &swapchain;
  info.pImageIndices = &image.index;
  const VkResult presented = vkQueuePresentKHR(context.presentQueue, &info);
  if (presented == VK_ERROR_OUT_OF_DATE_KHR) {
    return Handover::OutOfDate;
  }
  // A suboptimal present did show the image, so it counts as done; whether a rebuild follows is
  // left to the resize check below.
  if (presented != VK_SUBOPTIMAL_KHR) {
    vkCheck(presented, "Failed to present swap chain image!");
  }
  // A window that was resized or minimised may still present without complaint.
  return window.takeResize() ? Handover::DoneThenRebuild : Handover::Done;
}

/*
 * Turns what a surface and a device report into the values a swapchain is built with: format,
 * present mode, extent, image count and sample count. The functions keep no state and make no
 * Vulkan calls, so a result depends on the arguments alone. A present mode request is mapped to a
 * mode first and then looked up in the offered list, with the plain choice as fallback. The
 * drawable test reuses the extent choice, so both judge a surface by the same rule.
 */
#include "vulkan/SwapchainChoices.h"

#include <algorithm>
#include <limits>

VkSurfaceFormatKHR chooseSurfaceFormat(const std::vector<VkSurfaceFormatKHR>& formats) {
  for (const auto& format : formats) {
    if (format.format == VK_FORMAT_B8G8R8A8_SRGB &&
        format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) {
      return format;
    }
  }
  // An empty list gives a zeroed format, which is VK_FORMAT_UNDEFINED, instead of reading past the
  // end.
  return formats.empty() ? VkSurfaceFormatKHR{} : formats.front();
}

VkPresentModeKHR choosePresentMode(const std::vector<VkPresentModeKHR>& modes) {
  for (VkPresentModeKHR mode : modes) {
    if (mode == VK_PRESENT_MODE_MAILBOX_KHR) {
      return mode;
    }
  }
  // FIFO needs no lookup, because Vulkan requires a surface that can be presented to to support
  // it.
  return VK_PRESENT_MODE_FIFO_KHR;
}

VkPresentModeKHR presentModeOf(PresentModeRequest request) {
  switch (request) {
  case PresentModeRequest::FifoRelaxed:
    return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
  case PresentModeRequest::Mailbox:
    return VK_PRESENT_MODE_MAILBOX_KHR;
  case PresentModeRequest::Immediate:
    return VK_PRESENT_MODE_IMMEDIATE_KHR;
  case PresentModeRequest::Fifo:
  case PresentModeRequest::Standard:
    break;
  }
  return VK_PRESENT_MODE_FIFO_KHR;
}

VkPresentModeKHR choosePresentMode(const std::vector<VkPresentModeKHR>& modes,
                                   PresentModeRequest request) {
  const VkPresentModeKHR wanted = presentModeOf(request);
  // Standard maps to FIFO too, so without this test it would find FIFO in the list and never reach
  // the mailbox preference.
  if (request != PresentModeRequest::Standard &&
      std::find(modes.begin(), modes.end(), wanted) != modes.end()) {
    return wanted;
  }
  return choosePresentMode(modes);
}

std::string presentModeLabel(VkPresentModeKHR mode) {
  for (PresentModeRequest request : {PresentModeRequest::Fifo, PresentModeRequest::FifoRelaxed,
                                     PresentModeRequest::Mailbox, PresentModeRequest::Immediate}) {
    if (presentModeOf(request) == mode) {
      return presentModeName(request);
    }
  }
  return "present mode " + std::to_string(static_cast<int>(mode));
}

VkExtent2D chooseExtent(const VkSurfaceCapabilitiesKHR& capabilities, int framebufferWidth,
                        int framebufferHeight) {
  // Vulkan sets both sides to the special value together, so testing the width is enough.
  if (capabilities.currentExtent.width != std::numeric_limits<uint32_t>::max()) {
    return capabilities.currentExtent;
  }
  auto clampSide = [](uint32_t value, uint32_t low, uint32_t high) {
    if (value > high) {
      return high;
    }
    if (value < low) {
      return low;
    }
    return value;
  };
  return {clampSide(static_cast<uint32_t>(framebufferWidth), capabilities.minImageExtent.width,
                    capabilities.maxImageExtent.width),
          clampSide(static_cast<uint32_t>(framebufferHeight), capabilities.minImageExtent.height,
                    capabilities.maxImageExtent.height)};
}

bool hasDrawableArea(const VkSurfaceCapabilitiesKHR& capabilities, int framebufferWidth,
                     int framebufferHeight) {
  // Tested before the extent is chosen, since clamping would raise a 0 x 0 framebuffer to the
  // surface's minimum, say 1 x 1, and make it look drawable.
  if (framebufferWidth <= 0 || framebufferHeight <= 0) {
    return false;
  }
  const VkExtent2D extent = chooseExtent(capabilities, framebufferWidth, framebufferHeight);
  return extent.width > 0 && extent.height > 0;
}

uint32_t chooseImageCount(const VkSurfaceCapabilitiesKHR& capabilities) {
  uint32_t count = capabilities.minImageCount + 1;
  // A maximum of 0 means no limit: a minimum of 2 gives 3 with maximum 0, but 2 with maximum 2.
  if (capabilities.maxImageCount > 0 && count > capabilities.maxImageCount) {
    count = capabilities.maxImageCount;
  }
  return count;
}

VkSampleCountFlagBits chooseSampleCount(const VkPhysicalDeviceLimits& limits, uint32_t requested) {
  const VkSampleCountFlags both =
      limits.framebufferColorSampleCounts & limits.framebufferDepthSampleCounts;
  for (VkSampleCountFlagBits count :
       {VK_SAMPLE_COUNT_8_BIT, VK_SAMPLE_COUNT_4_BIT, VK_SAMPLE_COUNT_2_BIT}) {
    // Each flag's value equals its sample count, so it compares directly with the request. With 8
    // requested and only 1 and 4 in both masks, the result is 4.
    if (static_cast<uint32_t>(count) <= requested && (both & count) != 0) {
      return count;
    }
  }
  return VK_SAMPLE_COUNT_1_BIT;
}

#pragma once

#include "platform/Settings.h"
#include "vulkan/FrameTarget.h"

#include <vulkan/vulkan.h>

#include <vector>

class DeviceContext;
class Window;

// The window's swapchain: images acquired from the window's surface and presented back to it.
class WindowTarget : public FrameTarget {
public:
  // Takes the surface capabilities the device context read at start-up.
  WindowTarget(Window& window, DeviceContext& context, PresentModeRequest presentMode);

  void create(VkImageUsageFlags extraUsage) override;
  void destroy() override;
  // Asks the surface again (the window may have moved to another screen or changed size).
  bool waitUntilDrawable() override;

  std::optional<TargetImage> acquire(VkSemaphore imageAvailable,
                                     const std::vector<VkSemaphore>& renderFinished) override;
  Handover present(const TargetImage& image) override;

  VkImageLayout finalLayout() const override { return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR; }
  const std::vector<VkImage>& images() const override { return swapchainImages; }
  VkExtent2D extent() const override { return imageExtent; }
  VkFormat format() const override { return imageFormat; }
  VkImageUsageFlags usage() const override { return imageUsage; }

  // The swapchain itself, between create and destroy.
  VkSwapchainKHR handle() const { return swapchain; }

private:
  Window& window;
  DeviceContext& context;
  PresentModeRequest presentMode;
  // A present mode the surface does not offer is warned about once, not at every re-creation.
  bool presentModeWarned = false;
  // Capabilities read at start-up; the extent and its limits are read again before a rebuild,
  // so a window whose size changed gets a swapchain of its new size.
  VkSurfaceCapabilitiesKHR capabilities{};

  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  std::vector<VkImage> swapchainImages;
  VkExtent2D imageExtent{};
  VkFormat imageFormat = VK_FORMAT_UNDEFINED;
  VkImageUsageFlags imageUsage = 0;
};

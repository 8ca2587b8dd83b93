#pragma once

#include "platform/Settings.h"
#include "vulkan/FrameTarget.h"

#include <vulkan/vulkan.h>

#include <vector>

class DeviceContext;

// A headless run's images (SOLVENNE_HEADLESS): images of the program's own at the requested
// size, taken in turn. Nothing is presented and nothing is acquired: the frame's fence alone says
// when an image is free again, and the main pass's dependency orders each frame after the
// previous one in the same image. A finished frame is left ready to be copied from.
class OwnImageTarget : public FrameTarget {
public:
  OwnImageTarget(DeviceContext& context, WindowSize size, PresentModeRequest presentMode);

  // Throws when the device cannot draw images of the requested size.
  void create(VkImageUsageFlags extraUsage) override;
  void destroy() override;
  // The images never change size.
  bool waitUntilDrawable() override { return true; }

  std::optional<TargetImage> acquire(VkSemaphore imageAvailable,
                                     const std::vector<VkSemaphore>& renderFinished) override;
  Handover present(const TargetImage&) override { return Handover::Done; }

  VkImageLayout finalLayout() const override { return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL; }
  const std::vector<VkImage>& images() const override { return ownImages; }
  VkExtent2D extent() const override { return {size.width, size.height}; }
  VkFormat format() const override { return imageFormat; }
  VkImageUsageFlags usage() const override { return imageUsage; }

private:
  DeviceContext& context;
  WindowSize size;
  PresentModeRequest presentMode;
  bool presentModeWarned = false;

  std::vector<VkImage> ownImages;
  std::vector<VkDeviceMemory> memory;
  VkFormat imageFormat = VK_FORMAT_UNDEFINED;
  VkImageUsageFlags imageUsage = 0;
  // The image the next frame takes.
  uint32_t next = 0;
};

#pragma once

#include "platform/CaptureSettings.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

class DeviceContext;

// Copies a presented swapchain image into host memory and saves it as a PNG. The copy is
// recorded into the frame's graphics command buffer after the main pass, so the picture is
// exactly the image handed to presentation.
class FrameCapture {
public:
  // Swapchain formats whose pixels this class can convert to RGB.
  static bool supportsFormat(VkFormat format);

  void init(DeviceContext& context);
  void destroy();

  // Records the copy of image (in the present layout, left there again afterwards).
  void record(VkCommandBuffer commandBuffer, VkImage image, VkExtent2D extent);
  // Once the recorded copy has finished: writes the picture. Throws when the file cannot be
  // written.
  void save(const std::string& path, VkFormat format) const;

private:
  void ensureBuffer(VkDeviceSize size);
  void releaseBuffer();

  DeviceContext* context = nullptr;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize bufferSize = 0;
  void* mapped = nullptr;
  VkExtent2D copiedExtent{};
};

// Converts tightly packed 4-byte pixels of a swapchain format into RGB (alpha dropped: the
// window is opaque).
std::vector<uint8_t> swapchainPixelsToRgb(const uint8_t* pixels, uint32_t width, uint32_t height,
                                          VkFormat format);

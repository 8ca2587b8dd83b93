#pragma once

#include "platform/CaptureSettings.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

class DeviceContext;

// Copies presented images into host memory, one host-visible buffer per frame slot, and saves
// them as PNG files or writes them as raw RGBA bytes. The copy is recorded into the frame's
// graphics command buffer after its last pass, so the picture is exactly the image handed to
// presentation; it is read once the slot's fence has signalled, which the next frame of the slot
// waits for anyway, so capturing adds no wait of its own.
class FrameCapture {
public:
  // Swapchain formats whose pixels this class can convert to RGB.
  static bool supportsFormat(VkFormat format);

  void init(DeviceContext& context, uint32_t slots);
  void destroy();

  // Records the copy of image (in layout, and left there again afterwards) into the slot's buffer.
  void record(VkCommandBuffer commandBuffer, uint32_t slot, VkImage image, VkExtent2D extent,
              VkImageLayout layout);
  // Once the slot's recorded copy has finished: writes the picture as a PNG file. Throws when the
  // file cannot be written.
  void save(uint32_t slot, const std::string& path, VkFormat format) const;
  // The same picture as width x height x 4 bytes of RGBA, rows from the top, written to fd.
  // Throws when the bytes cannot be written (a reader that went away: a closed pipe), and before
  // writing a frame whose size differs from the first one's.
  void writeRaw(uint32_t slot, int fd, VkFormat format);

private:
  struct SlotBuffer {
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize size = 0;
    void* mapped = nullptr;
    VkExtent2D extent{};
  };

  void ensureBuffer(SlotBuffer& slot, VkDeviceSize size);
  void releaseBuffer(SlotBuffer& slot);

  DeviceContext* context = nullptr;
  std::vector<SlotBuffer> slots;
  VkExtent2D rawExtent{}; // the size of the first raw frame written
};

// Converts tightly packed 4-byte pixels of a swapchain format into RGB (alpha dropped: the
// window is opaque).
std::vector<uint8_t> swapchainPixelsToRgb(const uint8_t* pixels, uint32_t width, uint32_t height,
                                          VkFormat format);
// The same pixels as RGBA, alpha kept.
std::vector<uint8_t> swapchainPixelsToRgba(const uint8_t* pixels, uint32_t width, uint32_t height,
                                           VkFormat format);

// Writes all of data to fd, as often as a short write needs. Throws std::runtime_error naming
// what when it cannot (for a pipe whose reader went away: "the reader ... went away").
void writeAllBytes(int fd, const uint8_t* data, size_t size, const std::string& what);

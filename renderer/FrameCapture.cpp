#include "renderer/FrameCapture.h"

#include "vulkan/CreateInfos.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/VulkanError.h"

#include <stb_image_write.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace {

bool isBgra(VkFormat format) {
  return format == VK_FORMAT_B8G8R8A8_SRGB || format == VK_FORMAT_B8G8R8A8_UNORM;
}

bool isRgba(VkFormat format) {
  return format == VK_FORMAT_R8G8B8A8_SRGB || format == VK_FORMAT_R8G8B8A8_UNORM;
}

void imageBarrier(VkCommandBuffer commandBuffer, VkImage image, VkImageLayout from,
                  VkImageLayout to, VkAccessFlags srcAccess, VkAccessFlags dstAccess,
                  VkPipelineStageFlags srcStage, VkPipelineStageFlags dstStage) {
  recordImageBarrier(commandBuffer, srcStage, dstStage,
                     makeImageBarrier(image, from, to, srcAccess, dstAccess,
                                      {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}));
}

} // namespace

bool FrameCapture::supportsFormat(VkFormat format) {
  return isBgra(format) || isRgba(format);
}

namespace {

void requireFormat(VkFormat format) {
  if (!FrameCapture::supportsFormat(format)) {
    throw std::runtime_error("Frame capture does not support the swapchain format " +
                             std::to_string(static_cast<int>(format)) + "!");
  }
}

// Pixels of a swapchain format as RGB (channels 3) or RGBA (channels 4).
std::vector<uint8_t> convertPixels(const uint8_t* pixels, uint32_t width, uint32_t height,
                                   VkFormat format, size_t channels) {
  requireFormat(format);
  const size_t count = static_cast<size_t>(width) * height;
  const bool bgra = isBgra(format);
  std::vector<uint8_t> out(count * channels);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = pixels + i * 4;
    uint8_t* o = out.data() + i * channels;
    o[0] = bgra ? p[2] : p[0];
    o[1] = p[1];
    o[2] = bgra ? p[0] : p[2];
    if (channels == 4) {
      o[3] = p[3];
    }
  }
  return out;
}

} // namespace

std::vector<uint8_t> swapchainPixelsToRgb(const uint8_t* pixels, uint32_t width, uint32_t height,
                                          VkFormat format) {
  return convertPixels(pixels, width, height, format, 3);
}

std::vector<uint8_t> swapchainPixelsToRgba(const uint8_t* pixels, uint32_t width, uint32_t height,
                                           VkFormat format) {
  return convertPixels(pixels, width, height, format, 4);
}

void writeAllBytes(int fd, const uint8_t* data, size_t size, const std::string& what) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && errno == EPIPE) {
      throw std::runtime_error("The reader of " + what + " went away (closed pipe); stopping.");
    }
    if (written <= 0) {
      throw std::runtime_error("Failed to write " + what + ": " +
                               std::string(std::strerror(errno)));
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
}

void FrameCapture::init(DeviceContext& deviceContext, uint32_t slotCount) {
  context = &deviceContext;
  slots.resize(slotCount);
  // The cheapest compression that still makes a valid PNG, with one row filter (each byte less
  // the one to its left) instead of trying all five on every row: a 1280x720 frame of the scene
  // is written in about two thirds of the default's time, and its file is no larger.
  stbi_write_png_compression_level = 1;
  stbi_write_force_png_filter = 1;
}

void FrameCapture::ensureBuffer(SlotBuffer& slot, VkDeviceSize size) {
  if (slot.buffer != VK_NULL_HANDLE && slot.size == size) {
    return;
  }
  releaseBuffer(slot);
  context->createBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                        slot.buffer, slot.memory);
  slot.size = size;
  const std::string index = std::to_string(&slot - slots.data());
  context->nameObject(slot.buffer, "frame read-back buffer slot " + index);
  context->nameObject(slot.memory, "frame read-back buffer memory slot " + index);
  vkCheck(vkMapMemory(context->device, slot.memory, 0, size, 0, &slot.mapped),
          "Failed to map the frame capture buffer!");
}

void FrameCapture::releaseBuffer(SlotBuffer& slot) {
  if (slot.mapped != nullptr) {
    vkUnmapMemory(context->device, slot.memory);
    slot.mapped = nullptr;
  }
  destroyHandle(context->device, slot.buffer, vkDestroyBuffer);
  destroyHandle(context->device, slot.memory, vkFreeMemory);
  slot.size = 0;
}

void FrameCapture::destroy() {
  if (context == nullptr) {
    return;
  }
  for (SlotBuffer& slot : slots) {
    releaseBuffer(slot);
  }
}

void FrameCapture::record(VkCommandBuffer commandBuffer, uint32_t slotIndex, VkImage image,
                          VkExtent2D extent, VkImageLayout layout) {
  SlotBuffer& slot = slots.at(slotIndex);
  ensureBuffer(slot, static_cast<VkDeviceSize>(extent.width) * extent.height * 4);
  slot.extent = extent;
  // The last pass leaves the image in the given layout; its dependency to the outside makes its
  // writes and that layout change visible to transfers, and this barrier chains with it there.
  imageBarrier(commandBuffer, image, layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, 0,
               VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
               VK_PIPELINE_STAGE_TRANSFER_BIT);
  // The slot's buffer took the copy of a frame two frames ago: that write is ordered before this
  // one on the device, not only through the fence the host waited on.
  recordBufferBarrier(
      commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
      makeBufferBarrier(slot.buffer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_TRANSFER_WRITE_BIT));
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {extent.width, extent.height, 1};
  vkCmdCopyImageToBuffer(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, slot.buffer, 1,
                         &region);
  // Presentation waits on the frame's semaphore, which covers every earlier command; a later
  // frame that draws into the same image (images of the program's own have no acquire to wait
  // on) first waits for the copy to have read it.
  imageBarrier(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, layout,
               VK_ACCESS_TRANSFER_READ_BIT, 0, VK_PIPELINE_STAGE_TRANSFER_BIT,
               VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
  // Makes the copy visible to the host once the frame's fence has signalled.
  recordBufferBarrier(
      commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT,
      makeBufferBarrier(slot.buffer, VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_HOST_READ_BIT));
}

void FrameCapture::save(uint32_t slotIndex, const std::string& path, VkFormat format) const {
  const SlotBuffer& slot = slots.at(slotIndex);
  const std::vector<uint8_t> rgb = swapchainPixelsToRgb(
      static_cast<const uint8_t*>(slot.mapped), slot.extent.width, slot.extent.height, format);
  const int width = static_cast<int>(slot.extent.width);
  const int height = static_cast<int>(slot.extent.height);
  if (stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) == 0) {
    throw std::runtime_error("Failed to write the captured frame \"" + path + "\"!");
  }
}

void FrameCapture::writeRaw(uint32_t slotIndex, int fd, VkFormat format) {
  const SlotBuffer& slot = slots.at(slotIndex);
  // The reader counts bytes: a frame of another size would put it out of step without a word.
  if (rawExtent.width == 0) {
    rawExtent = slot.extent;
  } else if (slot.extent.width != rawExtent.width || slot.extent.height != rawExtent.height) {
    throw std::runtime_error(
        "The captured frames changed size from " + std::to_string(rawExtent.width) + "x" +
        std::to_string(rawExtent.height) + " to " + std::to_string(slot.extent.width) + "x" +
        std::to_string(slot.extent.height) +
        "; raw frames (standard output) must all have one "
        "size: stopping.");
  }
  const std::vector<uint8_t> rgba = swapchainPixelsToRgba(
      static_cast<const uint8_t*>(slot.mapped), slot.extent.width, slot.extent.height, format);
  writeAllBytes(fd, rgba.data(), rgba.size(), "the captured frames (standard output)");
}

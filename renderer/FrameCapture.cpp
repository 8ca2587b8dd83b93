#include "renderer/FrameCapture.h"

#include "vulkan/CreateInfos.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/VulkanError.h"

#include <stb_image_write.h>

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

std::vector<uint8_t> swapchainPixelsToRgb(const uint8_t* pixels, uint32_t width, uint32_t height,
                                          VkFormat format) {
  if (!FrameCapture::supportsFormat(format)) {
    throw std::runtime_error("Frame capture does not support the swapchain format " +
                             std::to_string(static_cast<int>(format)) + "!");
  }
  const size_t count = static_cast<size_t>(width) * height;
  const bool bgra = isBgra(format);
  std::vector<uint8_t> rgb(count * 3);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = pixels + i * 4;
    rgb[i * 3 + 0] = bgra ? p[2] : p[0];
    rgb[i * 3 + 1] = p[1];
    rgb[i * 3 + 2] = bgra ? p[0] : p[2];
  }
  return rgb;
}

void FrameCapture::init(DeviceContext& deviceContext) {
  context = &deviceContext;
}

void FrameCapture::ensureBuffer(VkDeviceSize size) {
  if (buffer != VK_NULL_HANDLE && bufferSize == size) {
    return;
  }
  releaseBuffer();
  context->createBuffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                        buffer, memory);
  bufferSize = size;
  context->nameObject(buffer, "frame read-back buffer");
  context->nameObject(memory, "frame read-back buffer memory");
  vkCheck(vkMapMemory(context->device, memory, 0, size, 0, &mapped),
          "Failed to map the frame capture buffer!");
}

void FrameCapture::releaseBuffer() {
  if (context == nullptr) {
    return;
  }
  if (mapped != nullptr) {
    vkUnmapMemory(context->device, memory);
    mapped = nullptr;
  }
  destroyHandle(context->device, buffer, vkDestroyBuffer);
  destroyHandle(context->device, memory, vkFreeMemory);
  bufferSize = 0;
}

void FrameCapture::destroy() {
  releaseBuffer();
}

void FrameCapture::record(VkCommandBuffer commandBuffer, VkImage image, VkExtent2D extent) {
  ensureBuffer(static_cast<VkDeviceSize>(extent.width) * extent.height * 4);
  copiedExtent = extent;
  // The main pass leaves the image in the present layout after its colour writes.
  imageBarrier(commandBuffer, image, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR,
               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
               VK_ACCESS_TRANSFER_READ_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
               VK_PIPELINE_STAGE_TRANSFER_BIT);
  VkBufferImageCopy region{};
  region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  region.imageExtent = {extent.width, extent.height, 1};
  vkCmdCopyImageToBuffer(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, buffer, 1,
                         &region);
  // Presentation waits on the frame's semaphore, which covers every earlier command.
  imageBarrier(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
               VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_ACCESS_TRANSFER_READ_BIT, 0,
               VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT);
  // Makes the copy visible to the host once the frame's fence has signalled.
  VkBufferMemoryBarrier toHost{};
  toHost.sType = VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER;
  toHost.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
  toHost.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  toHost.buffer = buffer;
  toHost.size = VK_WHOLE_SIZE;
  vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0,
                       0, nullptr, 1, &toHost, 0, nullptr);
}

void FrameCapture::save(const std::string& path, VkFormat format) const {
  const std::vector<uint8_t> rgb = swapchainPixelsToRgb(
      static_cast<const uint8_t*>(mapped), copiedExtent.width, copiedExtent.height, format);
  const int width = static_cast<int>(copiedExtent.width);
  const int height = static_cast<int>(copiedExtent.height);
  if (stbi_write_png(path.c_str(), width, height, 3, rgb.data(), width * 3) == 0) {
    throw std::runtime_error("Failed to write the captured frame \"" + path + "\"!");
  }
}

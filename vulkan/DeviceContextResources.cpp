// The buffer and image services of DeviceContext: creation, copies and layout transitions.
#include "vulkan/DeviceContext.h"

#include "vulkan/CreateInfos.h"
#include "vulkan/VulkanError.h"

#include <stdexcept>

// The steps build on each other: the buffer must exist before its memory needs can be queried, and
// memory must be bound before the buffer is used. Both handles pass to the caller, who owns the
// buffer and its memory.
void DeviceContext::createBuffer(VkDeviceSize size, VkBufferUsageFlags usage,
                                 VkMemoryPropertyFlags properties, VkBuffer& outBuffer,
                                 VkDeviceMemory& outMemory) const {
  VkBufferCreateInfo bufferInfo{};
  bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  bufferInfo.size = size;
  bufferInfo.usage = usage;
  bufferInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
  vkCheck(vkCreateBuffer(device, &bufferInfo, nullptr, &outBuffer), "Failed to create buffer.");

  VkMemoryRequirements requirements{};
  vkGetBufferMemoryRequirements(device, outBuffer, &requirements);

  VkMemoryAllocateInfo allocInfo{};
  allocInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  // The driver may need more than was asked for; allocate what it requires.
  allocInfo.allocationSize = requirements.size;
  // Each set bit in memoryTypeBits is a memory type this buffer can live in. Choosing by
  // properties alone could give a type that it cannot be bound to.
  allocInfo.memoryTypeIndex = findMemoryType(requirements.memoryTypeBits, properties);
  vkCheck(vkAllocateMemory(device, &allocInfo, nullptr, &outMemory),
          "Failed to allocate buffer memory.");
  // The allocation serves this one buffer, so it binds at offset 0, which meets any alignment.
  vkCheck(vkBindBufferMemory(device, outBuffer, outMemory, 0), "Failed to bind buffer memory!");
}

// The source must have been created with transfer-source usage and the destination with
// transfer-destination usage, and both must hold at least size bytes.
void DeviceContext::copyBuffer(VkBuffer source, VkBuffer destination, VkDeviceSize size) const {
  VkCommandBuffer commandBuffer = beginSingleTimeCommands();
  VkBufferCopy region{};
  region.srcOffset = 0;
  region.dstOffset = 0;
  region.size = size;
  vkCmdCopyBuffer(commandBuffer, source, destination, 1, &region);
  endSingleTimeCommands(commandBuffer);
}

namespace {

// The source half says which earlier work must finish and which of its writes must be flushed; the
// destination half says which later work waits for that.
struct TransitionMasks {
  VkAccessFlags sourceAccess;
  VkAccessFlags destinationAccess;
  VkPipelineStageFlags sourceStage;
  VkPipelineStageFlags destinationStage;
};

bool hasStencilComponent(VkFormat format) {
  return format == VK_FORMAT_D32_SFLOAT_S8_UINT || format == VK_FORMAT_D24_UNORM_S8_UINT;
}

} // namespace

void DeviceContext::transitionImageLayout(VkImage image, VkFormat format, VkImageLayout oldLayout,
                                          VkImageLayout newLayout, uint32_t layerCount,
                                          uint32_t levelCount) const {
  TransitionMasks masks{};
  // An undefined old layout lets the driver discard the contents, so there is no earlier write to
  // wait for: the source access is 0 and the stage is the top of the pipe.
  if (oldLayout == VK_IMAGE_LAYOUT_UNDEFINED && newLayout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL) {
    masks = {0, VK_ACCESS_TRANSFER_WRITE_BIT, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
             VK_PIPELINE_STAGE_TRANSFER_BIT};
  } else if (oldLayout == VK_IMAGE_LAYOUT_UNDEFINED &&
             newLayout == VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL) {
    // Depth testing both reads and writes the attachment, first in the early fragment tests, so
    // that stage has to wait for the new layout.
    masks = {0,
             VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_READ_BIT |
                 VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT,
             VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT};
  } else if (oldLayout == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL &&
             newLayout == VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL) {
    // The copy's writes must be visible before a fragment shader samples the image.
    masks = {VK_ACCESS_TRANSFER_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
             VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT};
  } else {
    // Checked before a command buffer is allocated, so a rejected pair leaves nothing behind.
    throw std::invalid_argument("unsupported layout transition!");
  }

  VkCommandBuffer commandBuffer = beginSingleTimeCommands();

  VkImageAspectFlags aspect = VK_IMAGE_ASPECT_COLOR_BIT;
  if (newLayout == VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL) {
    aspect = VK_IMAGE_ASPECT_DEPTH_BIT;
    if (hasStencilComponent(format)) {
      aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
    }
  }
  // The range starts at mip level 0 and layer 0; a cube map with 10 levels passes levelCount 10
  // and layerCount 6 to move all of it in one barrier.
  recordImageBarrier(commandBuffer, masks.sourceStage, masks.destinationStage,
                     makeImageBarrier(image, oldLayout, newLayout, masks.sourceAccess,
                                      masks.destinationAccess,
                                      {aspect, 0, levelCount, 0, layerCount}));
  endSingleTimeCommands(commandBuffer);
}

void DeviceContext::copyBufferToImage(VkBuffer buffer, VkImage image, uint32_t width,
                                      uint32_t height, uint32_t layerCount) const {
  VkCommandBuffer commandBuffer = beginSingleTimeCommands();
  VkBufferImageCopy region{};
  region.bufferOffset = 0;
  // Zero row length and image height mean tightly packed texels. Layers follow each other in the
  // buffer, so six 256x256 layers of 4-byte texels take 6 * 262144 = 1572864 bytes.
  region.bufferRowLength = 0;
  region.bufferImageHeight = 0;
  region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  region.imageSubresource.mipLevel = 0;
  region.imageSubresource.baseArrayLayer = 0;
  region.imageSubresource.layerCount = layerCount;
  region.imageOffset = {0, 0, 0};
  region.imageExtent = {width, height, 1};
  // The image must already be in this layout, which the first pair in transitionImageLayout
  // provides. Only mip level 0 is filled.
  vkCmdCopyBufferToImage(commandBuffer, buffer, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                         &region);
  endSingleTimeCommands(commandBuffer);
}

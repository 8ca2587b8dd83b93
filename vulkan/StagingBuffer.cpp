/*
 * Backs an upload with mapped memory: the constructor allocates and maps, write copies in, the
 * destructor frees.
 */
#include "vulkan/StagingBuffer.h"

#include "vulkan/DeviceContext.h"
#include "vulkan/VulkanError.h"

#include <cstring>

StagingBuffer::StagingBuffer(const DeviceContext& context, VkDeviceSize size) : context(context) {
  try {
    context.createBuffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                         buffer, memory);
    vkCheck(vkMapMemory(context.device, memory, 0, size, 0, &mapped),
            "Failed to map the staging buffer!");
  } catch (...) {
    // No destructor runs when a constructor throws, so release here; Vulkan ignores null handles.
    vkDestroyBuffer(context.device, buffer, nullptr);
    vkFreeMemory(context.device, memory, nullptr);
    throw;
  }
}

StagingBuffer::~StagingBuffer() {
  // Freeing the memory ends its mapping.
  vkDestroyBuffer(context.device, buffer, nullptr);
  vkFreeMemory(context.device, memory, nullptr);
}

void StagingBuffer::write(VkDeviceSize offset, const void* data, size_t size) {
  // The caller keeps offset + size within the constructed size; coherent memory needs no flush.
  std::memcpy(static_cast<unsigned char*>(mapped) + offset, data, size);
}

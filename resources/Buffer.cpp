/*
 * Creates, names and destroys buffers with their memory, and keeps the per-slot lists of uniform
 * buffers. Contents that stay fixed go through init into device-local memory, while uniform data
 * is written straight through a lasting mapping. Handles are stored in the members as they are
 * created, so destroy can release a buffer whose set-up stopped part-way.
 */
#include "resources/Buffer.h"

#include "vulkan/DeviceContext.h"
#include "vulkan/StagingBuffer.h"
#include "vulkan/VulkanError.h"

#include <stdexcept>

Buffer::Buffer(DeviceContext* context) : context(context) {}

void Buffer::init(const void* data, VkDeviceSize size, VkBufferUsageFlags usage) {
  this->size = size;
  this->usage = usage;
  if ((usage & VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT) != 0) {
    throw std::runtime_error("Init overload does not support uniform buffer creation. Use ");
  }

  // Device-local memory need not be visible to the host, so the bytes go through a staging buffer.
  // It goes out of scope on return, so the copy has to be complete when copyBuffer comes back.
  StagingBuffer staging(*context, size);
  staging.write(0, data, static_cast<size_t>(size));
  context->createBuffer(size, usage | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                        VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, buffer, memory);
  context->copyBuffer(staging.buffer, buffer, size);
}

void Buffer::initUniform(void** mapped, VkDeviceSize size) {
  usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  this->size = size;
  context->createBuffer(size, VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT,
                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                        buffer, memory);
  // Never unmapped: freeing the memory in destroy ends the mapping. Coherent, so no flushes.
  vkCheck(vkMapMemory(context->device, memory, 0, size, 0, mapped),
          "Failed to map uniform buffer memory!");
}

VkDescriptorBufferInfo Buffer::descriptorInfo() const {
  // Only uniform and storage usage can be bound through a buffer descriptor of this kind; a vertex
  // or index buffer throws here. The range covers the whole buffer from offset 0.
  if ((usage & (VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT)) == 0) {
    throw std::runtime_error("Buffer format not supporting descriptor info!");
  }
  return VkDescriptorBufferInfo{buffer, 0, size};
}

void Buffer::setName(const std::string& name) const {
  context->nameObject(buffer, name);
  context->nameObject(memory, name + " memory");
}

void Buffer::destroy() {
  destroyHandle(context->device, buffer, vkDestroyBuffer);
  destroyHandle(context->device, memory, vkFreeMemory);
}

void drawIndexed(VkCommandBuffer commandBuffer, const Buffer& vertices, const Buffer& indices,
                 uint32_t indexCount) {
  const VkDeviceSize offset = 0;
  vkCmdBindVertexBuffers(commandBuffer, 0, 1, &vertices.buffer, &offset);
  vkCmdBindIndexBuffer(commandBuffer, indices.buffer, 0, VK_INDEX_TYPE_UINT32);
  vkCmdDrawIndexed(commandBuffer, indexCount, 1, 0, 0, 0);
}

void appendUniformBuffer(DeviceContext* context, VkDeviceSize size, std::vector<Buffer>& buffers,
                         std::vector<void*>& mapped) {
  buffers.emplace_back(context);
  // Both lists grow before creation, so index i means the same slot in each even after a throw.
  // The address of the new entry is used only during initUniform, so a later reallocation of
  // mapped does no harm.
  mapped.push_back(nullptr);
  buffers.back().initUniform(&mapped.back(), size);
}

void nameSlots(const std::vector<Buffer>& buffers, const std::string& name) {
  for (size_t slot = 0; slot < buffers.size(); ++slot) {
    buffers[slot].setName(name + " slot " + std::to_string(slot));
  }
}

void destroyUniformBuffers(std::vector<Buffer>& buffers, std::vector<void*>& mapped) {
  for (Buffer& buffer : buffers) {
    buffer.destroy();
  }
  buffers.clear();
  // The addresses died with the memory freed above, so they must not outlive the buffers.
  mapped.clear();
}

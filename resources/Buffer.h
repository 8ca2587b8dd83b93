#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

class DeviceContext;

// One VkBuffer with its dedicated memory. A plain value: copies share the handles, and the owner
// calls destroy exactly once before the device goes away.
class Buffer {
public:
  explicit Buffer(DeviceContext* context);

  // Device-local buffer holding a copy of size bytes, uploaded through a staging buffer.
  void init(const void* data, VkDeviceSize size, VkBufferUsageFlags usage);
  // Host-visible uniform buffer mapped for life; *mapped receives the address.
  void initUniform(void** mapped, VkDeviceSize size);
  VkDescriptorBufferInfo descriptorInfo() const;
  // Names the buffer and its memory for validation messages and frame captures.
  void setName(const std::string& name) const;
  void destroy();

  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkDeviceSize size = 0;
  // As requested by the caller, without the transfer bit the upload adds.
  VkBufferUsageFlags usage = 0;
  DeviceContext* context = nullptr;
};

// Binds vertices at binding 0 and 32-bit indices, then draws indexCount indices once.
void drawIndexed(VkCommandBuffer commandBuffer, const Buffer& vertices, const Buffer& indices,
                 uint32_t indexCount);

// Per-slot uniform buffers are kept as two parallel lists, one entry per frame slot: the buffers
// and their mapped addresses.

// Appends one host-visible uniform buffer of size bytes to buffers and its mapped address to
// mapped. The buffer is in the list before it is made, so one that fails half-way is still
// released by destroyUniformBuffers.
void appendUniformBuffer(DeviceContext* context, VkDeviceSize size, std::vector<Buffer>& buffers,
                         std::vector<void*>& mapped);
// Names the buffers of a per-slot list "name slot N".
void nameSlots(const std::vector<Buffer>& buffers, const std::string& name);
// Destroys every buffer of the list and empties both lists.
void destroyUniformBuffers(std::vector<Buffer>& buffers, std::vector<void*>& mapped);

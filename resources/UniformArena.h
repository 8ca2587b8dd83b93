#pragma once

#include "resources/Buffer.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>

class DeviceContext;

// One record of a UniformArena: where a descriptor reads it and where the host writes it.
struct UniformSlice {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceSize offset = 0;
  VkDeviceSize range = 0;
  void* mapped = nullptr;

  VkDescriptorBufferInfo descriptorInfo() const { return {buffer, offset, range}; }
};

// Many uniform records of one size in one host-visible, coherent buffer mapped for life, each at
// the device's uniform offset alignment: a scene of thousands of objects then takes one memory
// allocation per kind of record instead of one per object and frame slot (devices may allow as
// few as 4096 allocations in all).
class UniformArena {
public:
  explicit UniformArena(DeviceContext* context) : buffer(context) {}

  // Room for records records of recordSize bytes; throws std::runtime_error when the device
  // cannot make it.
  void create(VkDeviceSize recordSize, uint32_t records);
  UniformSlice slice(uint32_t record) const;
  void setName(const std::string& name) const { buffer.setName(name); }
  void destroy();

  uint32_t records() const { return count; }

private:
  Buffer buffer;
  void* mapped = nullptr;
  VkDeviceSize size = 0;
  VkDeviceSize stride = 0;
  uint32_t count = 0;
};

// The stride of records of size bytes at the given offset alignment (a power of two).
VkDeviceSize alignedStride(VkDeviceSize size, VkDeviceSize alignment);

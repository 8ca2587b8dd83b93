#pragma once

#include <vulkan/vulkan.h>

#include <cstddef>

class DeviceContext;

// A host-visible, coherent transfer source that stays mapped for its life and is released by
// its destructor, so an upload that throws half-way leaves nothing behind.
class StagingBuffer {
public:
  StagingBuffer(const DeviceContext& context, VkDeviceSize size);
  ~StagingBuffer();
  StagingBuffer(const StagingBuffer&) = delete;
  StagingBuffer& operator=(const StagingBuffer&) = delete;

  // Copies size bytes of data to offset.
  void write(VkDeviceSize offset, const void* data, size_t size);

  VkBuffer buffer = VK_NULL_HANDLE;

private:
  const DeviceContext& context;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
};

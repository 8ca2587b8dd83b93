/*
 * Places equal-sized uniform records in one mapped buffer; `create` fixes the stride and count
 * from which `slice` computes each record's place.
 */
#include "resources/UniformArena.h"

#include "vulkan/DeviceContext.h"

#include <stdexcept>

VkDeviceSize alignedStride(VkDeviceSize size, VkDeviceSize alignment) {
  const VkDeviceSize step = alignment > 0 ? alignment : 1;
  // Rounds up to a multiple of the alignment: 80 bytes at 64 gives 143 / 64 * 64 = 128.
  return (size + step - 1) / step * step;
}

void UniformArena::create(VkDeviceSize recordSize, uint32_t records) {
  size = recordSize;
  stride = alignedStride(
      recordSize,
      buffer.context->selectedPhysicalDevice().properties.limits.minUniformBufferOffsetAlignment);
  count = records;
  // A buffer of no bytes is not allowed: an empty arena still holds one record.
  buffer.initUniform(&mapped, stride * (records > 0 ? records : 1));
}

UniformSlice UniformArena::slice(uint32_t record) const {
  if (record >= count) {
    throw std::logic_error("uniform record " + std::to_string(record) + " of " +
                           std::to_string(count));
  }
  // The offset steps by the padded stride, while the slice's range is the unpadded record size.
  const VkDeviceSize offset = stride * record;
  return {buffer.buffer, offset, size, static_cast<char*>(mapped) + offset};
}

void UniformArena::destroy() {
  buffer.destroy();
  mapped = nullptr;
  count = 0;
}

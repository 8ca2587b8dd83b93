#pragma once

#include <vulkan/vulkan.h>

#include <stdexcept>
#include <string>

// Failed Vulkan calls and released Vulkan handles.

// A failed Vulkan call. The message is the fixed text the caller names; the result stays apart,
// so a caller can tell a lost device or exhausted memory from other failures.
class VulkanError : public std::runtime_error {
public:
  VulkanError(const std::string& message, VkResult result)
      : std::runtime_error(message), result(result) {}

  VkResult result;
};

// Throws VulkanError(message, result) unless result is VK_SUCCESS.
inline void vkCheck(VkResult result, const char* message) {
  if (result != VK_SUCCESS) {
    throw VulkanError(message, result);
  }
}

// Destroys handle with destroy (a vkDestroy* or vkFree* function of the device) and sets it back
// to null, so a second destroy does nothing.
template <typename Handle>
void destroyHandle(VkDevice device, Handle& handle,
                   void (*destroy)(VkDevice, Handle, const VkAllocationCallbacks*)) {
  destroy(device, handle, nullptr);
  handle = VK_NULL_HANDLE;
}

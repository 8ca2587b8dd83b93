#pragma once

#include <vulkan/vulkan.h>

#include <stdexcept>
#include <string>

// Failed Vulkan calls and released Vulkan handles.

// The C name of a result ("VK_ERROR_DEVICE_LOST"), or "VkResult N" for one this header does not
// know.
std::string vkResultName(VkResult result);

// The fixed text of a failed call followed by the result's name, and by what the user can make
// of it where the result is one a user meets without a fault in the program: a lost device or
// exhausted memory.
std::string describeFailure(const std::string& message, VkResult result);

// A failed Vulkan call. The message is the fixed text the caller names, with the reason where a
// user can act on it; the result stays beside it, so a caller can tell a lost device or
// exhausted memory from other failures.
class VulkanError : public std::runtime_error {
public:
  VulkanError(const std::string& message, VkResult result)
      : std::runtime_error(describeFailure(message, result)), result(result) {}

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

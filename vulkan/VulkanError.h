#pragma once

#include <vulkan/vulkan.h>

#include <stdexcept>
#include <string>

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

#include "vulkan/DeviceSelection.h"

#include "vulkan/Constants.h"

#include <set>

bool checkDeviceExtensionSupport(const PhysicalDeviceInfo& info) {
  std::set<std::string> required(deviceExtensions.begin(), deviceExtensions.end());
  for (const auto& name : info.extensions) {
    required.erase(name);
  }
  return required.empty();
}

QueueFamilyIndices findQueueFamilies(const PhysicalDeviceInfo& info) {
  QueueFamilyIndices indices;
  for (uint32_t i = 0; i < info.queueFamilyProperties.size(); ++i) {
    const VkQueueFlags flags = info.queueFamilyProperties[i].queueFlags;
    if ((flags & VK_QUEUE_GRAPHICS_BIT) && (flags & VK_QUEUE_COMPUTE_BIT)) {
      indices.graphicsAndComputeFamily = i;
    }
    if (i < info.presentSupport.size() && info.presentSupport[i]) {
      indices.presentFamily = i;
    }
    if (indices.isComplete()) {
      break;
    }
  }
  return indices;
}

int rateDevice(const PhysicalDeviceInfo& info) {
  if (!checkDeviceExtensionSupport(info) || info.surfaceFormats.empty() ||
      info.presentModes.empty() || !findQueueFamilies(info).isComplete() ||
      !info.features.samplerAnisotropy || !info.features.tessellationShader) {
    return 0;
  }
  return info.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 2 : 1;
}

int32_t pickBestDevice(const std::vector<PhysicalDeviceInfo>& devices) {
  int32_t selected = -1;
  int best = 0;
  for (size_t i = 0; i < devices.size(); ++i) {
    const int score = rateDevice(devices[i]);
    if (score > best) {
      best = score;
      selected = static_cast<int32_t>(i);
    }
  }
  return selected;
}

int32_t chooseMemoryType(const VkPhysicalDeviceMemoryProperties& memory, uint32_t typeFilter,
                         VkMemoryPropertyFlags required) {
  for (uint32_t i = 0; i < memory.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i) {
    if ((typeFilter & (1u << i)) && (memory.memoryTypes[i].propertyFlags & required) == required) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

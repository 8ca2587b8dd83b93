/*
 * Decides which GPU and which memory type to use, working only on records that were queried
 * beforehand and making no Vulkan calls. One list of shortcomings drives both ways of choosing:
 * automatic choice scores a device 0 if the list has an entry, while a device requested by name or
 * index is refused with the list as the reason. What counts as a shortcoming depends on
 * presentsToSurface, which switches between the window checks and the copyable-format check.
 */
#include "vulkan/DeviceSelection.h"

#include "vulkan/Constants.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

namespace {

// Starts from everything required and erases what the device offers, so the remainder is what it
// lacks. Without a surface the set starts empty and nothing can be missing.
std::set<std::string> missingExtensions(const PhysicalDeviceInfo& info) {
  std::set<std::string> required;
  if (info.presentsToSurface) {
    required.insert(deviceExtensions.begin(), deviceExtensions.end());
  }
  for (const auto& name : info.extensions) {
    required.erase(name);
  }
  return required;
}

} // namespace

bool checkDeviceExtensionSupport(const PhysicalDeviceInfo& info) {
  return missingExtensions(info).empty();
}

// Until the search can stop, a later match overwrites an earlier one, which favours a single
// family for both jobs. If family 0 has graphics and compute but cannot present, and family 1 can
// do all three, both indices end as 1. If family 1 can only present, the result is 0 and 1.
QueueFamilyIndices findQueueFamilies(const PhysicalDeviceInfo& info) {
  QueueFamilyIndices indices;
  for (uint32_t i = 0; i < info.queueFamilyProperties.size(); ++i) {
    const VkQueueFlags flags = info.queueFamilyProperties[i].queueFlags;
    if ((flags & VK_QUEUE_GRAPHICS_BIT) && (flags & VK_QUEUE_COMPUTE_BIT)) {
      indices.graphicsAndComputeFamily = i;
    }
    // presentSupport is empty when no surface was asked about, so its size is checked before
    // indexing.
    if (i < info.presentSupport.size() && info.presentSupport[i]) {
      indices.presentFamily = i;
    }
    if (indices.graphicsAndComputeFamily && (indices.presentFamily || !info.presentsToSurface)) {
      break;
    }
  }
  return indices;
}

std::vector<std::string> deviceShortcomings(const PhysicalDeviceInfo& info) {
  std::vector<std::string> missing;
  for (const auto& name : missingExtensions(info)) {
    missing.push_back("the extension " + name);
  }
  if (info.presentsToSurface && info.surfaceFormats.empty()) {
    missing.push_back("a surface format for the window");
  }
  if (info.presentsToSurface && info.presentModes.empty()) {
    missing.push_back("a present mode for the window");
  }
  if (!info.presentsToSurface && info.copyableFormats.empty()) {
    missing.push_back("a colour format it can draw into and copy from");
  }
  const QueueFamilyIndices families = findQueueFamilies(info);
  if (!families.graphicsAndComputeFamily) {
    missing.push_back("a queue family with graphics and compute");
  }
  if (info.presentsToSurface && !families.presentFamily) {
    missing.push_back("a queue family that presents to the window");
  }
  if (!info.features.samplerAnisotropy) {
    missing.push_back("the feature samplerAnisotropy");
  }
  if (!info.features.tessellationShader) {
    missing.push_back("the feature tessellationShader");
  }
  return missing;
}

std::string drawableSizeShortfall(const VkPhysicalDeviceLimits& limits, uint32_t width,
                                  uint32_t height) {
  // A frame needs both an image and a framebuffer of its size, so the smaller limit counts: with
  // maxImageDimension2D 16384 and maxFramebufferWidth 8192, the widest frame is 8192.
  const uint32_t mostWidth = std::min(limits.maxImageDimension2D, limits.maxFramebufferWidth);
  const uint32_t mostHeight = std::min(limits.maxImageDimension2D, limits.maxFramebufferHeight);
  if (width <= mostWidth && height <= mostHeight) {
    return {};
  }
  return "at most " + std::to_string(mostWidth) + "x" + std::to_string(mostHeight) +
         " (maxImageDimension2D " + std::to_string(limits.maxImageDimension2D) +
         ", maxFramebufferWidth " + std::to_string(limits.maxFramebufferWidth) +
         ", maxFramebufferHeight " + std::to_string(limits.maxFramebufferHeight) + ")";
}

int rateDevice(const PhysicalDeviceInfo& info) {
  if (!deviceShortcomings(info).empty()) {
    return 0;
  }
  return info.properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU ? 2 : 1;
}

namespace {

std::string lowerCase(std::string text) {
  // std::tolower is undefined for negative values other than EOF, so each character is passed as
  // unsigned char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    text += (i > 0 ? separator : "") + items[i];
  }
  return text;
}

} // namespace

int32_t chooseRequestedDevice(const std::vector<PhysicalDeviceInfo>& devices,
                              const std::string& request) {
  int32_t chosen = -1;
  // Nine digits stay below 2^32, so std::stoul cannot overflow. A request made only of digits is
  // taken as an index and not searched for in names: "3080" on a machine with two devices matches
  // nothing.
  const bool index =
      !request.empty() && request.size() <= 9 &&
      std::all_of(request.begin(), request.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (index) {
    const unsigned long value = std::stoul(request);
    if (value < devices.size()) {
      chosen = static_cast<int32_t>(value);
    }
  } else {
    // Both sides are lowered before the substring search, and the loop stops at the first hit. An
    // empty request is found in any name, so it selects device 0 if there is one.
    const std::string wanted = lowerCase(request);
    for (size_t i = 0; i < devices.size() && chosen < 0; ++i) {
      if (lowerCase(devices[i].properties.deviceName).find(wanted) != std::string::npos) {
        chosen = static_cast<int32_t>(i);
      }
    }
  }
  const std::string switchText = "SOLVENNE_GPU=\"" + request + "\"";
  if (chosen < 0) {
    std::vector<std::string> names;
    for (size_t i = 0; i < devices.size(); ++i) {
      names.push_back(std::to_string(i) + ": " + devices[i].properties.deviceName);
    }
    throw std::runtime_error(switchText + " matches no device; the devices are " +
                             (names.empty() ? std::string("none") : joined(names, ", ")));
  }
  // An explicit request does not fall back to another device; an unsuitable one ends in an
  // exception.
  const std::vector<std::string> missing = deviceShortcomings(devices[chosen]);
  if (!missing.empty()) {
    throw std::runtime_error(switchText + " chooses " + devices[chosen].properties.deviceName +
                             ", which cannot run the program: it lacks " + joined(missing, ", "));
  }
  return chosen;
}

int32_t pickBestDevice(const std::vector<PhysicalDeviceInfo>& devices) {
  int32_t selected = -1;
  // Starting at 0 with a strict comparison keeps unsuitable devices out. Scores 0, 1, 2, 2 select
  // index 2.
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
  // The second bound keeps the shift below 32 bits. With typeFilter 0b0110 and only type 2 having
  // the required flags, type 0 is skipped by the filter, type 1 by its flags, and 2 is returned.
  for (uint32_t i = 0; i < memory.memoryTypeCount && i < VK_MAX_MEMORY_TYPES; ++i) {
    if ((typeFilter & (1u << i)) && (memory.memoryTypes[i].propertyFlags & required) == required) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Everything the program needs to know about one physical device, queried once at start-up.
// The device either presents to the window's surface, or only draws into and copies from images
// of the program's own; it is asked about the one the run needs.
struct PhysicalDeviceInfo {
  VkPhysicalDevice handle = VK_NULL_HANDLE;
  VkPhysicalDeviceProperties properties{};
  std::vector<VkQueueFamilyProperties> queueFamilyProperties;
  // Of the surface; empty where the device was not asked to present.
  std::vector<VkBool32> presentSupport;
  std::vector<VkSurfaceFormatKHR> surfaceFormats;
  VkSurfaceCapabilitiesKHR surfaceCapabilities{};
  VkPhysicalDeviceMemoryProperties memoryProperties{};
  std::vector<VkPresentModeKHR> presentModes;
  // Kept with the record so scoring is a pure function of it.
  VkPhysicalDeviceFeatures features{};
  std::vector<std::string> extensions;
  // Whether the device must present to the surface. Where it need not, neither the swapchain
  // extension nor the surface fields are asked for, only a colour format it draws into and
  // copies from.
  bool presentsToSurface = true;
  // Where it need not present: of the colour formats the program's own images may take, those
  // the device draws into and copies from with optimal tiling, in order of preference.
  std::vector<VkFormat> copyableFormats;
};

// presentFamily stays empty where the device need not present.
struct QueueFamilyIndices {
  std::optional<uint32_t> graphicsAndComputeFamily;
  std::optional<uint32_t> presentFamily;
};

bool checkDeviceExtensionSupport(const PhysicalDeviceInfo& info);
QueueFamilyIndices findQueueFamilies(const PhysicalDeviceInfo& info);
// 0 unsuitable, 1 suitable, 2 suitable discrete GPU.
int rateDevice(const PhysicalDeviceInfo& info);
// Index of the best device, -1 when none scores above 0. Equal scores keep the earlier device.
int32_t pickBestDevice(const std::vector<PhysicalDeviceInfo>& devices);
// What rateDevice finds missing on the device, in words ("no queue family with graphics and
// compute"); empty when it is suitable.
std::vector<std::string> deviceShortcomings(const PhysicalDeviceInfo& info);
// The device the SOLVENNE_GPU switch names: an index in the list, or else the first device whose
// name holds the text, in any case. Throws std::runtime_error naming the switch when nothing
// matches (the message lists the devices) or when the device is unsuitable (it says what the
// device lacks).
int32_t chooseRequestedDevice(const std::vector<PhysicalDeviceInfo>& devices,
                              const std::string& request);
// Why the device cannot draw a frame of width x height into an image of the program's own (its
// largest 2D image or framebuffer is smaller), as "at most 4096x4096 (maxImageDimension2D 4096,
// ...)"; empty when it can.
std::string drawableSizeShortfall(const VkPhysicalDeviceLimits& limits, uint32_t width,
                                  uint32_t height);
// Lowest memory type allowed by typeFilter whose flags contain all of required; -1 when none.
int32_t chooseMemoryType(const VkPhysicalDeviceMemoryProperties& memory, uint32_t typeFilter,
                         VkMemoryPropertyFlags required);

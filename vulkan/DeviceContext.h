#pragma once

#include "vulkan/DebugUtils.h"
#include "vulkan/DeviceSelection.h"
#include "vulkan/PipelineCache.h"

#include <vulkan/vulkan.h>

#include <string>
#include <vector>

class Window;
struct DeviceSettings;

// The program's connection to Vulkan: instance, surface, the selected GPU, logical device,
// queues and command pool, plus the small services every GPU resource builds on.
class DeviceContext {
public:
  DeviceContext(Window& window, const DeviceSettings& settings);
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  void init();
  void cleanup();

  const PhysicalDeviceInfo& selectedPhysicalDevice() const;

  VkCommandBuffer beginSingleTimeCommands() const;
  void endSingleTimeCommands(VkCommandBuffer commandBuffer) const;
  uint32_t findMemoryType(uint32_t typeFilter, VkMemoryPropertyFlags properties) const;
  VkFormat findSupportedFormat(const std::vector<VkFormat>& candidates, VkImageTiling tiling,
                               VkFormatFeatureFlags features) const;
  VkFormat findDepthFormat() const;

  // Buffers.
  void createBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags properties,
                    VkBuffer& outBuffer, VkDeviceMemory& outMemory) const;
  void copyBuffer(VkBuffer source, VkBuffer destination, VkDeviceSize size) const;

  // Images.
  void transitionImageLayout(VkImage image, VkFormat format, VkImageLayout oldLayout,
                             VkImageLayout newLayout, uint32_t layerCount,
                             uint32_t levelCount) const;
  void copyBufferToImage(VkBuffer buffer, VkImage image, uint32_t width, uint32_t height,
                         uint32_t layerCount) const;

  bool validationEnabled() const { return enableValidation; }

  // Gives a long-lived object a name that says what it is; does nothing unless a developer
  // switch turned names on.
  template <typename Handle> void nameObject(Handle handle, const std::string& name) const {
    debugUtils.name(device, objectTypeOf(handle), handleValue(handle), name);
  }
  const DebugUtils& debug() const { return debugUtils; }

  // Instance and surface; the surface is made only for an open window.
  VkInstance instance = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  Window& window;
  const DeviceSettings& settings;

  // Selected device, queues and pool.
  std::vector<PhysicalDeviceInfo> physicalDevices;
  int32_t selectedDeviceIndex = -1;
  QueueFamilyIndices queueFamilies;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue graphicsQueue = VK_NULL_HANDLE;
  // Null where the device does not present.
  VkQueue presentQueue = VK_NULL_HANDLE;
  VkCommandPool commandPool = VK_NULL_HANDLE;
  // Every pipeline is created through it; kept on disk between runs.
  PipelineCache pipelineCache;

private:
  void createInstance();
  void setupDebugMessenger();
  void createSurface();
  void enumeratePhysicalDevices();
  void queryPhysicalDevices();
  // The surface's formats, capabilities and present modes, and which queue families present.
  void querySurface(PhysicalDeviceInfo& info) const;
  // Without a surface: the colour formats the device draws into and copies from.
  void queryCopyableFormats(PhysicalDeviceInfo& info) const;
  void pickPhysicalDevice();
  // The device names as the list prints them; chosen is marked (-1: none).
  void printDeviceList(int32_t chosen) const;
  void createLogicalDevice();
  void createCommandPool();
  void destroySurface();
  void requireSelection() const;

  bool enableValidation = false;
  DebugUtils debugUtils;
  VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;
};

// Number of validation messages reported since the process started (validation switch on).
uint32_t validationMessageCount();
// The text of the last of them (empty before the first).
std::string lastValidationMessage();

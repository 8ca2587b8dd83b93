#pragma once

#include <vulkan/vulkan.h>

#include <filesystem>
#include <vector>

// Why data cannot be handed to this device as initial pipeline cache data, or null when it can:
// its header (little-endian length, version, vendor, device and cache UUID) must be complete,
// of version one and written by this device with this driver.
const char* pipelineCacheDataProblem(const std::vector<char>& data,
                                     const VkPhysicalDeviceProperties& properties);

// The device's pipeline cache, loaded from its file at start-up and written back at shut-down.
// A missing file starts an empty cache silently; a file that cannot be read, does not fit the
// device or cannot be written gives one warning on standard error, and the run goes on.
class PipelineCache {
public:
  // Creates the cache on device, with the data of file when it fits properties (empty file: no
  // file).
  void create(VkDevice device, const VkPhysicalDeviceProperties& properties,
              std::filesystem::path file);
  // Writes the cache to its file (replacing the old one in one step) and destroys it.
  void saveAndDestroy(VkDevice device);

  // Null until create, and when the device context was set up without one.
  VkPipelineCache handle = VK_NULL_HANDLE;

private:
  std::vector<char> load(const VkPhysicalDeviceProperties& properties) const;
  void save(VkDevice device) const;

  std::filesystem::path file;
};

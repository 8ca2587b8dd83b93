/*
 * Carries the driver's pipeline cache from one run to the next through a file. create loads the
 * file, checks its header against the device and passes the data to the driver; saveAndDestroy
 * fetches the data back, writes it and releases the handle. Problems with the file lead to a
 * warning and an empty or unsaved cache, while a driver that cannot create even an empty cache is
 * an error. The path given to create is kept, since save writes to the same place.
 */
#include "vulkan/PipelineCache.h"

#include "platform/Files.h"
#include "vulkan/ShaderModule.h"
#include "vulkan/VulkanError.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

// Layout of VkPipelineCacheHeaderVersionOne, whose fields are written least significant byte
// first whatever the host's byte order.
constexpr size_t kHeaderSize = 32;
constexpr size_t kVendorOffset = 8;
constexpr size_t kDeviceOffset = 12;
constexpr size_t kUuidOffset = 16;

// The caller makes sure that four bytes follow offset. The cast to unsigned char keeps a byte such
// as 0x80 from being sign-extended over the higher bits. Bytes 02 01 00 00 give 0x0102, which is
// 258.
uint32_t readLittleEndian32(const std::vector<char>& data, size_t offset) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    value |= static_cast<uint32_t>(static_cast<unsigned char>(data[offset + i])) << (8 * i);
  }
  return value;
}

void warn(const std::string& text) {
  std::cerr << "Warning: " << text << std::endl;
}

} // namespace

const char* pipelineCacheDataProblem(const std::vector<char>& data,
                                     const VkPhysicalDeviceProperties& properties) {
  // Has to come first: the reads below reach up to byte 32, where the UUID that starts at 16 ends.
  if (data.size() < kHeaderSize) {
    return "it is too short to hold a cache header";
  }
  const uint32_t headerSize = readLittleEndian32(data, 0);
  // The length stored in the data may exceed 32 but not fall below it, and the next check makes
  // sure the data really is that long.
  if (headerSize < kHeaderSize) {
    return "its header length is invalid";
  }
  if (headerSize > data.size()) {
    return "it is shorter than its header";
  }
  if (readLittleEndian32(data, 4) != VK_PIPELINE_CACHE_HEADER_VERSION_ONE) {
    return "its header version is unknown";
  }
  if (readLittleEndian32(data, kVendorOffset) != properties.vendorID ||
      readLittleEndian32(data, kDeviceOffset) != properties.deviceID ||
      std::memcmp(data.data() + kUuidOffset, properties.pipelineCacheUUID, VK_UUID_SIZE) != 0) {
    return "it was written by another device or driver";
  }
  return nullptr;
}

void PipelineCache::create(VkDevice device, const VkPhysicalDeviceProperties& properties,
                           fs::path cacheFile) {
  // Must be set before load, which reads the path from the member.
  file = std::move(cacheFile);
  const std::vector<char> data = load(properties);

  VkPipelineCacheCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO;
  info.initialDataSize = data.size();
  info.pInitialData = data.empty() ? nullptr : data.data();
  VkResult result = vkCreatePipelineCache(device, &info, nullptr, &handle);
  // Data with a fitting header can still be refused by the driver, so a second attempt goes
  // without it. When there was no data the first failure stands, as a retry would ask for the same
  // thing.
  if (result != VK_SUCCESS && !data.empty()) {
    warn("pipeline cache " + file.string() +
         " ignored: the driver did not accept it; starting with an empty cache.");
    info.initialDataSize = 0;
    info.pInitialData = nullptr;
    result = vkCreatePipelineCache(device, &info, nullptr, &handle);
  }
  vkCheck(result, "Failed to create pipeline cache!");
}

std::vector<char> PipelineCache::load(const VkPhysicalDeviceProperties& properties) const {
  // With an error code, exists reports a failed look-up as false instead of throwing, so that case
  // also starts empty.
  std::error_code missing;
  // No cache yet (nor, perhaps, its directory): the first run starts empty without a word.
  if (file.empty() || !fs::exists(file, missing)) {
    return {};
  }
  std::vector<char> data;
  try {
    // Reads regular files only: a pipe in the cache's place would block start-up for good.
    data = readFile(file.string());
  } catch (const std::runtime_error&) {
    warn("pipeline cache " + file.string() +
         " ignored: it is not a regular file or cannot be read; starting with an empty cache.");
    return {};
  }
  if (const char* problem = pipelineCacheDataProblem(data, properties)) {
    warn("pipeline cache " + file.string() + " ignored: " + problem +
         "; starting with an empty cache.");
    return {};
  }
  return data;
}

void PipelineCache::saveAndDestroy(VkDevice device) {
  if (handle == VK_NULL_HANDLE) {
    return;
  }
  // Saving comes first because the driver can only return the data of a cache that still exists.
  save(device);
  destroyHandle(device, handle, vkDestroyPipelineCache);
}

void PipelineCache::save(VkDevice device) const {
  if (file.empty()) {
    return;
  }
  const std::string failed = "pipeline cache not saved to " + file.string() + ": ";
  // The first call asks for the size alone, the second fills the buffer. If the cache no longer
  // fits the buffer by then, the result is VK_INCOMPLETE, which counts as a failure below, so no
  // partial data is written.
  size_t size = 0;
  VkResult result = vkGetPipelineCacheData(device, handle, &size, nullptr);
  std::vector<char> data(size);
  if (result == VK_SUCCESS && size > 0) {
    result = vkGetPipelineCacheData(device, handle, &size, data.data());
    // The second call may return fewer bytes than the first announced; the rest must not reach the
    // file.
    data.resize(size);
  }
  if (result != VK_SUCCESS || data.empty()) {
    warn(failed + "the driver did not return its data.");
    return;
  }

  std::error_code error;
  // A directory that already exists is not an error here.
  fs::create_directories(file.parent_path(), error);
  if (error) {
    warn(failed + "cannot create " + file.parent_path().string() + " (" + error.message() + ").");
    return;
  }
  // A run that stops half-way through leaves the old cache, never a cut-off one.
  if (const std::string problem = replaceFile(file, data); !problem.empty()) {
    warn(failed + problem + ".");
  }
}

/*
 * Checks two decisions about a pipeline cache kept on disk: whether its bytes may be used on the
 * present device, and which file holds it. For the first, each case damages a fresh copy of valid
 * data and compares the verdict. For the second, values of the environment variables are passed as
 * arguments, so the real environment plays no part.
 */
#include "vulkan/PipelineCache.h"
#include "platform/Settings.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

// The UUID bytes run from 0x40 to 0x4f and the bytes of the device ID all differ, so a comparison
// at a wrong offset or in a wrong byte order cannot match by luck.
VkPhysicalDeviceProperties deviceProperties() {
  VkPhysicalDeviceProperties properties{};
  properties.vendorID = 0x10005;
  properties.deviceID = 0x0a1b2c3d;
  for (uint32_t i = 0; i < VK_UUID_SIZE; ++i) {
    properties.pipelineCacheUUID[i] = static_cast<uint8_t>(0x40 + i);
  }
  return properties;
}

// Writes the lowest byte first whatever the host's order: 36 becomes 24 00 00 00 in hex. The
// vector is not grown, so offset + 4 must lie within it.
void putLittleEndian32(std::vector<char>& data, size_t offset, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) {
    data[offset + i] = static_cast<char>((value >> (8 * i)) & 0xff);
  }
}

// What the device itself would write: its header, then a few bytes of cached pipelines.
std::vector<char> goodCacheData() {
  const VkPhysicalDeviceProperties properties = deviceProperties();
  // The header takes 16 bytes of fields and 16 of UUID; with 7 bytes of payload the data is 39
  // long. A stated header length of 36 therefore still fits, and 64 does not.
  std::vector<char> data(32 + 7, '\x5a');
  putLittleEndian32(data, 0, 32);
  putLittleEndian32(data, 4, VK_PIPELINE_CACHE_HEADER_VERSION_ONE);
  putLittleEndian32(data, 8, properties.vendorID);
  putLittleEndian32(data, 12, properties.deviceID);
  for (uint32_t i = 0; i < VK_UUID_SIZE; ++i) {
    data[16 + i] = static_cast<char>(properties.pipelineCacheUUID[i]);
  }
  return data;
}

} // namespace

TEST(PipelineCache, DataFitsOnlyAHeaderOfThisDeviceAndDriver) {
  struct Case {
    const char* name;
    std::function<void(std::vector<char>&)> change;
    bool fits;
  };
  const std::vector<Case> cases = {
      {"as written", [](std::vector<char>&) {}, true},
      {"header only", [](std::vector<char>& d) { d.resize(32); }, true},
      {"longer header", [](std::vector<char>& d) { putLittleEndian32(d, 0, 36); }, true},
      {"empty", [](std::vector<char>& d) { d.clear(); }, false},
      {"cut below the header", [](std::vector<char>& d) { d.resize(20); }, false},
      {"one byte short of the header", [](std::vector<char>& d) { d.resize(31); }, false},
      {"header length below 32", [](std::vector<char>& d) { putLittleEndian32(d, 0, 16); }, false},
      {"header length zero", [](std::vector<char>& d) { putLittleEndian32(d, 0, 0); }, false},
      {"header longer than the data", [](std::vector<char>& d) { putLittleEndian32(d, 0, 64); },
       false},
      {"other header version", [](std::vector<char>& d) { putLittleEndian32(d, 4, 2); }, false},
      {"header length read big-endian",
       [](std::vector<char>& d) {
         // Read lowest byte first this is 32 << 24, or 536870912, far beyond the data. Only a
         // reader using the opposite order would see a valid 32.
         d[0] = 0;
         d[3] = 32;
       },
       false},
      {"other vendor", [](std::vector<char>& d) { d[8] ^= 1; }, false},
      {"vendor's high byte", [](std::vector<char>& d) { d[11] ^= 1; }, false},
      {"other device", [](std::vector<char>& d) { d[12] ^= 1; }, false},
      {"other UUID, first byte", [](std::vector<char>& d) { d[16] ^= 1; }, false},
      {"other UUID, last byte", [](std::vector<char>& d) { d[31] ^= 0x80; }, false},
  };
  const VkPhysicalDeviceProperties properties = deviceProperties();
  for (const Case& c : cases) {
    std::vector<char> data = goodCacheData();
    c.change(data);
    // A null result means the data fits; otherwise it is a text naming the problem, which the
    // failure message prints.
    const char* problem = pipelineCacheDataProblem(data, properties);
    EXPECT_EQ(problem == nullptr, c.fits) << c.name << ": " << (problem ? problem : "fits");
  }
}

TEST(PipelineCache, FileFollowsTheCacheDirectoryOfTheUser) {
  struct Case {
    const char* name;
    const char* xdgCacheHome;
    const char* home;
    std::string file;
  };
  // An absolute XDG_CACHE_HOME wins, then an absolute HOME with .cache added. With neither, the
  // result is an empty path.
  const std::vector<Case> cases = {
      {"XDG_CACHE_HOME absolute", "/var/cache/u", "/home/u",
       "/var/cache/u/solvenne/pipeline-cache.bin"},
      {"XDG_CACHE_HOME with a trailing slash", "/var/cache/u/", "/home/u",
       "/var/cache/u/solvenne/pipeline-cache.bin"},
      {"XDG_CACHE_HOME relative is ignored", "cache", "/home/u",
       "/home/u/.cache/solvenne/pipeline-cache.bin"},
      {"XDG_CACHE_HOME empty is ignored", "", "/home/u",
       "/home/u/.cache/solvenne/pipeline-cache.bin"},
      {"only HOME", nullptr, "/home/u", "/home/u/.cache/solvenne/pipeline-cache.bin"},
      {"neither", nullptr, nullptr, ""},
      {"relative XDG_CACHE_HOME, no HOME", "cache", nullptr, ""},
      {"relative HOME", nullptr, "home/u", ""},
  };
  for (const Case& c : cases) {
    // Normalising works on the text alone, so none of these directories need exist, and doubled
    // slashes do not count as a difference.
    EXPECT_EQ(pipelineCacheFile(c.xdgCacheHome, c.home).lexically_normal().string(), c.file)
        << c.name;
  }
}

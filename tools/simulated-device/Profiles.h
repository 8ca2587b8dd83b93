#pragma once
// The property edits of the simulated device: what the profiles change in the answers of the
// physical-device queries, and the settings read from the environment. The layer plumbing and
// the faults live in SimulatedDevice.cpp.

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <string>

namespace simulated {

enum Profile : uint32_t {
  kMinimum = 1u << 0,    // the least a conformant Vulkan 1.0 device may report
  kDiscrete = 1u << 1,   // separate device-local and host-visible memory
  kFifo = 1u << 2,       // FIFO presentation only, one more swapchain image
  kOutOfDate = 1u << 3,  // periodic out-of-date and suboptimal swapchains, minimised window
  kLostDevice = 1u << 4, // the device is lost from a given frame on
  kNoMemory = 1u << 5,   // one memory allocation fails
};

struct Settings {
  uint32_t profiles = 0;
  uint64_t frame = 0;      // period of out-of-date, or the frame of lost-device (0: default)
  uint64_t allocation = 0; // the allocation that fails (0: the default)
  bool trace = false;
};

// Reads SOLVENNE_SIMULATED_PROFILE, SOLVENNE_SIMULATED_FRAME, SOLVENNE_SIMULATED_ALLOCATION and
// SOLVENNE_SIMULATED_TRACE. Returns false with a one-line message in `error` for an unknown
// profile or a malformed number.
bool readSettings(Settings& settings, std::string& error);

// Profile names as accepted in SOLVENNE_SIMULATED_PROFILE, in the order of the bits above.
extern const std::array<const char*, 6> kProfileNames;

// minimum: every limit at the value the Vulkan 1.0 requirements allow at the least, and every
// optional feature off but the ones kept (the ones the program needs, and robustBufferAccess).
void applyMinimumLimits(VkPhysicalDeviceLimits& limits);
void applyMinimumSparseProperties(VkPhysicalDeviceSparseProperties& sparse);
void applyMinimumFeatures(VkPhysicalDeviceFeatures& features);
void applyMinimumQueueFamily(VkQueueFamilyProperties& family);
// Whether every feature `requested` turns on is among `offered`.
bool featuresOffered(const VkPhysicalDeviceFeatures& requested,
                     const VkPhysicalDeviceFeatures& offered);

// discrete: a device-local heap and a host heap of the driver's size, with no memory type both
// device-local and host-visible. Each simulated type is backed by a driver type that has all of
// its property flags.
struct MemoryLayout {
  VkPhysicalDeviceMemoryProperties properties{};
  std::array<uint32_t, VK_MAX_MEMORY_TYPES> driverType{}; // simulated type -> driver type
};
MemoryLayout discreteMemory(const VkPhysicalDeviceMemoryProperties& driver);
// The simulated types whose driver type is among `driverBits`.
uint32_t simulatedTypeBits(const MemoryLayout& layout, uint32_t driverBits);

// fifo: the swapchain image counts a FIFO-only device asks for.
void applyFifoImageCounts(uint32_t& minImageCount, uint32_t& maxImageCount);

} // namespace simulated

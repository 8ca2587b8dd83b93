/*
 * Reads the simulation settings from the environment and rewrites what a driver reports about its
 * device to match a simulated one. The apply functions change the driver's structures in place, so
 * they must be given values the driver has already filled in. discreteMemory and simulatedTypeBits
 * belong together: the first records which driver type backs each simulated type, and the second
 * translates type masks through that record.
 */
#include "Profiles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace simulated {

// The position of a name is its bit number in Settings::profiles, so reordering the list changes
// what each bit means.
const std::array<const char*, 6> kProfileNames = {"minimum",     "discrete",    "fifo",
                                                  "out-of-date", "lost-device", "no-memory"};

namespace {

// A positive whole number, or false.
bool parseCount(const char* text, uint64_t& value) {
  // Checking the first character rules out what strtoull would accept: leading spaces, a plus
  // sign, and a minus sign, which wraps to a huge number. Leading zeros are refused too.
  if (text == nullptr || *text < '1' || *text > '9') {
    return false;
  }
  char* end = nullptr;
  value = std::strtoull(text, &end, 10);
  // The whole text must be digits, so "12x" fails. On overflow strtoull returns the largest value,
  // which the upper bound refuses.
  return *end == '\0' && value > 0 && value < (uint64_t{1} << 62);
}

// An unset variable succeeds with 0, which parseCount never accepts, so 0 can only mean not set. A
// variable that is set but empty is an error.
bool readCount(const char* variable, uint64_t& value, std::string& error) {
  const char* text = std::getenv(variable);
  if (text == nullptr) {
    value = 0;
    return true;
  }
  if (!parseCount(text, value)) {
    error = std::string("simulated device: ") + variable +
            " must be a positive whole number, not '" + text + "'";
    return false;
  }
  return true;
}

// A "max" limit: the device offers no more than the required minimum.
template <typename T> void atMost(T& value, T required) {
  // T is deduced from both arguments, so a literal must have the field's exact type, hence 4096u
  // and VkDeviceSize{256}.
  value = std::min(value, required);
}
// A "min" limit (an alignment, a granularity, a lower bound): no better than required.
template <typename T> void atLeast(T& value, T required) {
  value = std::max(value, required);
}

} // namespace

// Starts from default settings. On false, error holds the message and settings may be partly
// filled.
bool readSettings(Settings& settings, std::string& error) {
  settings = Settings{};
  const char* list = std::getenv("SOLVENNE_SIMULATED_PROFILE");
  std::string names = list != nullptr ? list : "";
  // Unset or empty: no profile, every call passes through.
  size_t start = 0;
  // The comparison includes the end of the string, so a trailing comma yields one more, empty
  // name, which is refused as unknown.
  while (!names.empty() && start <= names.size()) {
    size_t end = names.find(',', start);
    if (end == std::string::npos) {
      end = names.size();
    }
    const std::string name = names.substr(start, end - start);
    const auto found = std::find_if(kProfileNames.begin(), kProfileNames.end(),
                                    [&](const char* known) { return name == known; });
    if (found == kProfileNames.end()) {
      error = "simulated device: unknown profile '" + name + "'";
      return false;
    }
    // "discrete,fifo" sets bits 1 and 2, giving 6; a repeated name changes nothing.
    settings.profiles |= 1u << (found - kProfileNames.begin());
    start = end + 1;
  }
  if (!readCount("SOLVENNE_SIMULATED_FRAME", settings.frame, error) ||
      !readCount("SOLVENNE_SIMULATED_ALLOCATION", settings.allocation, error)) {
    return false;
  }
  const char* trace = std::getenv("SOLVENNE_SIMULATED_TRACE");
  settings.trace = trace != nullptr && std::strcmp(trace, "1") == 0;
  return true;
}

// Clamping keeps a driver value that is already worse: 16384 for maxImageDimension2D becomes 4096,
// while 2048 would stay. Many of the limits assigned outright belong to features that
// applyMinimumFeatures turns off, so a feature kept there needs its limits reconsidered here.
void applyMinimumLimits(VkPhysicalDeviceLimits& l) {
  atMost(l.maxImageDimension1D, 4096u);
  atMost(l.maxImageDimension2D, 4096u);
  atMost(l.maxImageDimension3D, 256u);
  atMost(l.maxImageDimensionCube, 4096u);
  atMost(l.maxImageArrayLayers, 256u);
  atMost(l.maxTexelBufferElements, 65536u);
  atMost(l.maxUniformBufferRange, 16384u);
  atMost(l.maxStorageBufferRange, 1u << 27);
  atMost(l.maxPushConstantsSize, 128u);
  atMost(l.maxMemoryAllocationCount, 4096u);
  atMost(l.maxSamplerAllocationCount, 4000u);
  // A coarser granularity is the stricter one, so this is raised, not lowered.
  atLeast(l.bufferImageGranularity, VkDeviceSize{131072});
  l.sparseAddressSpaceSize = 0; // no sparseBinding
  atMost(l.maxBoundDescriptorSets, 4u);
  atMost(l.maxPerStageDescriptorSamplers, 16u);
  atMost(l.maxPerStageDescriptorUniformBuffers, 12u);
  atMost(l.maxPerStageDescriptorStorageBuffers, 4u);
  atMost(l.maxPerStageDescriptorSampledImages, 16u);
  atMost(l.maxPerStageDescriptorStorageImages, 4u);
  atMost(l.maxPerStageDescriptorInputAttachments, 4u);
  atMost(l.maxPerStageResources, 128u);
  atMost(l.maxDescriptorSetSamplers, 96u);
  atMost(l.maxDescriptorSetUniformBuffers, 72u);
  atMost(l.maxDescriptorSetUniformBuffersDynamic, 8u);
  atMost(l.maxDescriptorSetStorageBuffers, 24u);
  atMost(l.maxDescriptorSetStorageBuffersDynamic, 4u);
  atMost(l.maxDescriptorSetSampledImages, 96u);
  atMost(l.maxDescriptorSetStorageImages, 24u);
  atMost(l.maxDescriptorSetInputAttachments, 4u);
  atMost(l.maxVertexInputAttributes, 16u);
  atMost(l.maxVertexInputBindings, 16u);
  atMost(l.maxVertexInputAttributeOffset, 2047u);
  atMost(l.maxVertexInputBindingStride, 2048u);
  atMost(l.maxVertexOutputComponents, 64u);
  // tessellationShader is kept, so its limits stay at the required minimum rather than 0.
  atMost(l.maxTessellationGenerationLevel, 64u);
  atMost(l.maxTessellationPatchSize, 32u);
  atMost(l.maxTessellationControlPerVertexInputComponents, 64u);
  atMost(l.maxTessellationControlPerVertexOutputComponents, 64u);
  atMost(l.maxTessellationControlPerPatchOutputComponents, 120u);
  atMost(l.maxTessellationControlTotalOutputComponents, 2048u);
  atMost(l.maxTessellationEvaluationInputComponents, 64u);
  atMost(l.maxTessellationEvaluationOutputComponents, 64u);
  // No geometryShader.
  l.maxGeometryShaderInvocations = 0;
  l.maxGeometryInputComponents = 0;
  l.maxGeometryOutputComponents = 0;
  l.maxGeometryOutputVertices = 0;
  l.maxGeometryTotalOutputComponents = 0;
  atMost(l.maxFragmentInputComponents, 64u);
  atMost(l.maxFragmentOutputAttachments, 4u);
  l.maxFragmentDualSrcAttachments = 0; // no dualSrcBlend
  atMost(l.maxFragmentCombinedOutputResources, 4u);
  atMost(l.maxComputeSharedMemorySize, 16384u);
  const uint32_t workGroupSize[3] = {128, 128, 64};
  for (int i = 0; i < 3; ++i) {
    atMost(l.maxComputeWorkGroupCount[i], 65535u);
    atMost(l.maxComputeWorkGroupSize[i], workGroupSize[i]);
  }
  // This bounds the product of the three sizes: a group of 128 x 128 x 1 is within each axis but
  // exceeds it.
  atMost(l.maxComputeWorkGroupInvocations, 128u);
  atMost(l.subPixelPrecisionBits, 4u);
  atMost(l.subTexelPrecisionBits, 4u);
  atMost(l.mipmapPrecisionBits, 4u);
  atMost(l.maxDrawIndexedIndexValue, (1u << 24) - 1); // no fullDrawIndexUint32
  atMost(l.maxDrawIndirectCount, 1u);                 // no multiDrawIndirect
  atMost(l.maxSamplerLodBias, 2.0f);
  atMost(l.maxSamplerAnisotropy, 16.0f);
  atMost(l.maxViewports, 1u); // no multiViewport
  atMost(l.maxViewportDimensions[0], 4096u);
  atMost(l.maxViewportDimensions[1], 4096u);
  // The range is twice the viewport size each way, -2 x 4096 to 2 x 4096 - 1. Raising the negative
  // end narrows it.
  atLeast(l.viewportBoundsRange[0], -8192.0f);
  atMost(l.viewportBoundsRange[1], 8191.0f);
  atMost(l.viewportSubPixelBits, 0u);
  // Despite its name this is a guarantee about mapped pointers, where more is better, so it is
  // capped.
  atMost(l.minMemoryMapAlignment, size_t{64});
  atLeast(l.minTexelBufferOffsetAlignment, VkDeviceSize{256});
  atLeast(l.minUniformBufferOffsetAlignment, VkDeviceSize{256});
  atLeast(l.minStorageBufferOffsetAlignment, VkDeviceSize{256});
  atLeast(l.minTexelOffset, -8);
  atMost(l.maxTexelOffset, 7u);
  l.minTexelGatherOffset = 0; // no shaderImageGatherExtended
  l.maxTexelGatherOffset = 0;
  atMost(l.subPixelInterpolationOffsetBits, 4u);
  atLeast(l.minInterpolationOffset, -0.5f);
  // Must come after the offset bits are clamped, as it uses the result: 4 bits give 0.5 - 1/16 =
  // 0.4375.
  atMost(l.maxInterpolationOffset,
         0.5f - 1.0f / static_cast<float>(1u << l.subPixelInterpolationOffsetBits));
  atMost(l.maxFramebufferWidth, 4096u);
  atMost(l.maxFramebufferHeight, 4096u);
  atMost(l.maxFramebufferLayers, 256u);
  const VkSampleCountFlags oneAndFour = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
  // Masking can only remove sample counts, so one the driver lacks is never added: 1, 2, 4 and 8
  // become 1 and 4.
  l.framebufferColorSampleCounts &= oneAndFour;
  l.framebufferDepthSampleCounts &= oneAndFour;
  l.framebufferStencilSampleCounts &= oneAndFour;
  l.framebufferNoAttachmentsSampleCounts &= oneAndFour;
  atMost(l.maxColorAttachments, 4u);
  l.sampledImageColorSampleCounts &= oneAndFour;
  l.sampledImageIntegerSampleCounts &= VK_SAMPLE_COUNT_1_BIT;
  l.sampledImageDepthSampleCounts &= oneAndFour;
  l.sampledImageStencilSampleCounts &= oneAndFour;
  l.storageImageSampleCounts &= VK_SAMPLE_COUNT_1_BIT; // no shaderStorageImageMultisample
  atMost(l.maxSampleMaskWords, 1u);
  // Goes with the zero timestampValidBits that applyMinimumQueueFamily sets.
  l.timestampComputeAndGraphics = VK_FALSE;
  // No shaderClipDistance or shaderCullDistance.
  l.maxClipDistances = 0;
  l.maxCullDistances = 0;
  l.maxCombinedClipAndCullDistances = 0;
  atMost(l.discreteQueuePriorities, 2u);
  // No largePoints or wideLines: one size each, at the granularity a device without them has.
  l.pointSizeRange[0] = l.pointSizeRange[1] = 1.0f;
  l.lineWidthRange[0] = l.lineWidthRange[1] = 1.0f;
  l.pointSizeGranularity = 1.0f;
  l.lineWidthGranularity = 1.0f;
  l.strictLines = VK_FALSE;
  l.standardSampleLocations = VK_FALSE;
  atLeast(l.nonCoherentAtomSize, VkDeviceSize{256});
}

// Value initialisation sets every member to VK_FALSE, in step with the sparse address space of 0.
void applyMinimumSparseProperties(VkPhysicalDeviceSparseProperties& sparse) {
  sparse = VkPhysicalDeviceSparseProperties{};
}

// Builds the set from nothing, so a feature not listed here ends up off, and a copied one is on
// only if the driver has it. A feature the program newly needs must be added here.
void applyMinimumFeatures(VkPhysicalDeviceFeatures& features) {
  VkPhysicalDeviceFeatures kept{};
  kept.robustBufferAccess = VK_TRUE; // required of every device
  // What the program turns on at device creation.
  kept.samplerAnisotropy = features.samplerAnisotropy;
  kept.tessellationShader = features.tessellationShader;
  kept.fillModeNonSolid = features.fillModeNonSolid;
  kept.depthBiasClamp = features.depthBiasClamp;
  kept.depthClamp = features.depthClamp;
  kept.sampleRateShading = features.sampleRateShading;
  features = kept;
}

void applyMinimumQueueFamily(VkQueueFamilyProperties& family) {
  // Zero valid bits is how Vulkan says that a queue family has no timestamps.
  family.timestampValidBits = 0;
}

// Features offered but not requested do not matter; one requested and not offered is enough for
// false.
bool featuresOffered(const VkPhysicalDeviceFeatures& requested,
                     const VkPhysicalDeviceFeatures& offered) {
  // The structure is nothing but VkBool32 members.
  constexpr size_t count = sizeof(VkPhysicalDeviceFeatures) / sizeof(VkBool32);
  VkBool32 wanted[count];
  VkBool32 available[count];
  // Copying into arrays lets the members be compared by position, without naming each one.
  std::memcpy(wanted, &requested, sizeof(wanted));
  std::memcpy(available, &offered, sizeof(available));
  for (size_t i = 0; i < count; ++i) {
    if (wanted[i] && !available[i]) {
      return false;
    }
  }
  return true;
}

// Presents separate device and host memory, so the device-local type is not host visible and data
// must reach it by a copy. Both heaps report the size of the driver's first heap, or 0 if it has
// none.
MemoryLayout discreteMemory(const VkPhysicalDeviceMemoryProperties& driver) {
  MemoryLayout layout;
  VkPhysicalDeviceMemoryProperties& memory = layout.properties;
  const VkDeviceSize size = driver.memoryHeapCount > 0 ? driver.memoryHeaps[0].size : 0;
  memory.memoryHeapCount = 2;
  memory.memoryHeaps[0] = {size, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT};
  memory.memoryHeaps[1] = {size, 0};
  const VkMemoryPropertyFlags host =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  const VkMemoryType wanted[] = {{VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0},
                                 {host, 1},
                                 {host | VK_MEMORY_PROPERTY_HOST_CACHED_BIT, 1}};
  for (const VkMemoryType& type : wanted) {
    for (uint32_t i = 0; i < driver.memoryTypeCount; ++i) {
      // The driver's type may have more flags than asked for, and the first match wins. A driver
      // with a single type holding all these flags backs all three simulated types with type 0.
      if ((driver.memoryTypes[i].propertyFlags & type.propertyFlags) == type.propertyFlags) {
        // The simulated index is the running count, which must start at 0 in a new MemoryLayout; a
        // skipped type leaves no gap.
        layout.driverType[memory.memoryTypeCount] = i;
        memory.memoryTypes[memory.memoryTypeCount++] = type;
        break;
      }
    }
    // A type no driver type can back is left out.
  }
  return layout;
}

// Several simulated types can share a driver type: if all three map to driver type 0, driver bits
// 1 become 7. A driver type that backs none of them adds no bit.
uint32_t simulatedTypeBits(const MemoryLayout& layout, uint32_t driverBits) {
  uint32_t bits = 0;
  for (uint32_t i = 0; i < layout.properties.memoryTypeCount; ++i) {
    if (driverBits & (1u << layout.driverType[i])) {
      bits |= 1u << i;
    }
  }
  return bits;
}

void applyFifoImageCounts(uint32_t& minImageCount, uint32_t& maxImageCount) {
  // Reports one image more than the driver's minimum, and at least four: 2 becomes 4, 5 becomes 6.
  minImageCount = std::max(minImageCount, 3u) + 1;
  // A maximum of 0 means no limit in Vulkan and must stay 0. Any other is raised where needed so
  // that it does not fall below the new minimum.
  if (maxImageCount != 0 && maxImageCount < minImageCount) {
    maxImageCount = minImageCount;
  }
}

} // namespace simulated

// What the program asks of a device follows the device's limits: the particle simulation's
// work-group size, the particles' point size and the size of a headless frame.
#include "scene/ParticleSystem.h"
#include "vulkan/ComputePipeline.h"
#include "vulkan/DeviceSelection.h"

#include <gtest/gtest.h>

namespace {

TEST(DeviceLimits, ParticleWorkGroupFitsTheDevice) {
  struct Case {
    uint32_t invocations, sizeX, expected;
  };
  // 128 invocations and 128 along x is the least a device may offer.
  const Case cases[] = {{1024, 1024, 258}, {258, 258, 258}, {128, 128, 128},
                        {256, 64, 64},     {64, 1024, 64},  {0, 0, 1}};
  for (const Case& c : cases) {
    VkPhysicalDeviceLimits limits{};
    limits.maxComputeWorkGroupInvocations = c.invocations;
    limits.maxComputeWorkGroupSize[0] = c.sizeX;
    limits.maxComputeWorkGroupSize[1] = 1024;
    EXPECT_EQ(fitWorkGroupSize(kParticleGroupSize, limits), c.expected)
        << c.invocations << " invocations, " << c.sizeX << " along x";
  }
}

TEST(DeviceLimits, ParticlePointSizeStaysWithinWhatTheDeviceDraws) {
  struct Case {
    bool largePoints;
    float rangeMax;
    float expected;
  };
  const Case cases[] = {
      {true, 2047.0f, 64.0f}, // the shader's own largest
      {true, 64.0f, 64.0f},   // the least a device with large points offers
      {true, 32.0f, 32.0f},   {false, 1.0f, 1.0f},
      {false, 64.0f, 1.0f}, // a range without the feature enabled does not count
  };
  for (const Case& c : cases) {
    VkPhysicalDeviceFeatures features{};
    features.largePoints = c.largePoints ? VK_TRUE : VK_FALSE;
    VkPhysicalDeviceLimits limits{};
    limits.pointSizeRange[0] = 1.0f;
    limits.pointSizeRange[1] = c.rangeMax;
    EXPECT_EQ(particlePointSizeLimit(features, limits), c.expected)
        << "large points " << c.largePoints << ", range up to " << c.rangeMax;
  }
}

// A headless frame is drawn into images of the program's own: both the largest 2D image and
// the largest framebuffer bound it, each side on its own.
TEST(DeviceLimits, HeadlessSizeIsRefusedPastTheDevicesImageAndFramebufferLimits) {
  struct Case {
    uint32_t image, framebufferWidth, framebufferHeight, width, height;
    const char* expected; // empty: drawable
  };
  const Case cases[] = {
      {4096, 4096, 4096, 4096, 4096, ""},
      {4096, 4096, 4096, 5000, 3000, "at most 4096x4096"},
      {4096, 4096, 4096, 3000, 5000, "at most 4096x4096"},
      {16384, 4096, 8192, 5000, 3000, "at most 4096x8192"},
      {8192, 16384, 16384, 1280, 8193, "at most 8192x8192"},
  };
  for (const Case& c : cases) {
    VkPhysicalDeviceLimits limits{};
    limits.maxImageDimension2D = c.image;
    limits.maxFramebufferWidth = c.framebufferWidth;
    limits.maxFramebufferHeight = c.framebufferHeight;
    const std::string shortfall = drawableSizeShortfall(limits, c.width, c.height);
    if (std::string(c.expected).empty()) {
      EXPECT_EQ(shortfall, "") << c.width << "x" << c.height;
    } else {
      EXPECT_EQ(shortfall.rfind(c.expected, 0), 0u) << shortfall;
    }
  }
}

} // namespace

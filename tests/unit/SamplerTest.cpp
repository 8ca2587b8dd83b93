/*
 * Checks the anisotropy picked from a device's properties and the sampler settings built from it:
 * the device's limit is passed on, except that a CPU device gets 1, and a value of 1 leaves
 * anisotropic filtering off.
 */
#include "resources/Texture.h"

#include <gtest/gtest.h>

TEST(TextureSampler, AnisotropyFollowsTheDeviceExceptOnTheSoftwareRasteriser) {
  struct Case {
    VkPhysicalDeviceType type;
    float limit;
    float expected;
    VkBool32 enabled;
  };
  const Case cases[] = {
      {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 16.0f, 16.0f, VK_TRUE},
      {VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU, 8.0f, 8.0f, VK_TRUE},
      {VK_PHYSICAL_DEVICE_TYPE_CPU, 16.0f, 1.0f, VK_FALSE},
      {VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 1.0f, 1.0f, VK_FALSE},
  };
  for (const Case& c : cases) {
    VkPhysicalDeviceProperties properties{};
    properties.deviceType = c.type;
    properties.limits.maxSamplerAnisotropy = c.limit;
    const float anisotropy = samplerAnisotropy(properties);
    EXPECT_EQ(anisotropy, c.expected) << "device type " << c.type;
    const VkSamplerCreateInfo info = textureSamplerInfo(anisotropy, 10);
    EXPECT_EQ(info.anisotropyEnable, c.enabled);
    EXPECT_EQ(info.maxAnisotropy, c.expected);
    EXPECT_EQ(info.maxLod, 1000.0f);
  }
  // For ten levels maxLod is 1000 above; for one it is 0, which clamps sampling to the base level.
  EXPECT_EQ(textureSamplerInfo(1.0f, 1).maxLod, 0.0f) << "a single level is never left";
}

#pragma once

#include "platform/QualitySettings.h"
#include "shared_constants.h"

#include <vulkan/vulkan.h>

class DeviceContext;

// The square depth target of the shadow pass (the quality settings' size, kShadowMapSize without
// them), with its depth-only render pass, framebuffer and the sampler the lit pipelines read it
// through.
class ShadowMap {
public:
  explicit ShadowMap(DeviceContext* context, const QualitySettings* quality = nullptr);

  void create();
  void destroy();
  // Counts the maps created so far: a map with another number holds none of the old one's
  // depths (it starts out cleared to unshadowed), so whatever drew the old one draws it again.
  uint32_t generation() const { return generationCount; }

  VkRenderPass renderPass = VK_NULL_HANDLE;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView imageView = VK_NULL_HANDLE;
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
  VkSampler sampler = VK_NULL_HANDLE;
  VkDescriptorImageInfo descriptorInfo{};
  VkExtent3D extent{kShadowMapSize, kShadowMapSize, 1};
  VkFormat format = VK_FORMAT_UNDEFINED;
  DeviceContext* context = nullptr;
  const QualitySettings* quality = nullptr;

private:
  uint32_t generationCount = 0;

  void createImage();
  void createSampler();
  void createRenderPass();
  void createFramebuffer();
  void clearToUnshadowed();
};

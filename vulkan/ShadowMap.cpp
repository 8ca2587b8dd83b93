#include "vulkan/ShadowMap.h"

#include "vulkan/CreateInfos.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/VulkanError.h"

#include <array>
#include <stdexcept>

ShadowMap::ShadowMap(DeviceContext* context, const QualitySettings* quality)
    : context(context), quality(quality) {}

void ShadowMap::create() {
  createImage();
  createSampler();
  createRenderPass();
  createFramebuffer();
  clearToUnshadowed();
  descriptorInfo = {sampler, imageView, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL};
  ++generationCount;
}

void ShadowMap::createImage() {
  VkDevice device = context->device;
  const uint32_t size = quality != nullptr ? quality->shadowMapSize : kShadowMapSize;
  extent = {size, size, 1};
  format = context->findDepthFormat();

  createImageWithMemory(
      *context,
      makeImageInfo(format, {extent.width, extent.height},
                    VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT),
      image, memory, "failed to create shadow attachment image!", "Failed to allocate memory!");
  // Depth alone even for formats with stencil: only depth is sampled.
  const VkImageViewCreateInfo viewInfo =
      makeImageViewInfo(image, VK_IMAGE_VIEW_TYPE_2D, format, VK_IMAGE_ASPECT_DEPTH_BIT);
  vkCheck(vkCreateImageView(device, &viewInfo, nullptr, &imageView),
          "Failed to create depth view!");
}

void ShadowMap::createSampler() {
  // Linear filtering of a depth format is optional; where the format lacks it, sampling it
  // linearly is invalid, so the shadow map is read with nearest filtering (the shaders filter
  // the comparisons themselves).
  VkFormatProperties properties{};
  vkGetPhysicalDeviceFormatProperties(context->selectedPhysicalDevice().handle, format,
                                      &properties);
  const VkFilter filter =
      (properties.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT)
          ? VK_FILTER_LINEAR
          : VK_FILTER_NEAREST;
  VkSamplerCreateInfo info = makeSamplerInfo(filter, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
  info.maxAnisotropy = 8.0f;
  info.compareOp = VK_COMPARE_OP_NEVER;
  info.maxLod = 1.0f;
  // Outside the light's view counts as unshadowed.
  info.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
  vkCheck(vkCreateSampler(context->device, &info, nullptr, &sampler),
          "Failed to create shadow map sampler!");
}

void ShadowMap::createRenderPass() {
  const VkAttachmentDescription attachment =
      makeAttachment(format, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_CLEAR,
                     VK_ATTACHMENT_STORE_OP_STORE, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
  const VkAttachmentReference depthReference{0, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  const VkSubpassDescription subpass = makeSubpass(nullptr, &depthReference);

  // The main pass of the previous frame samples the map; the next main pass must see the writes.
  const std::array<VkSubpassDependency, 2> dependencies = {
      makeDependency(VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                     VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT, VK_ACCESS_SHADER_READ_BIT,
                     VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_DEPENDENCY_BY_REGION_BIT),
      makeDependency(0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT,
                     VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                     VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT,
                     VK_DEPENDENCY_BY_REGION_BIT),
  };
  const VkRenderPassCreateInfo info = makeRenderPassInfo(
      &attachment, 1, &subpass, dependencies.data(), static_cast<uint32_t>(dependencies.size()));
  vkCheck(vkCreateRenderPass(context->device, &info, nullptr, &renderPass),
          "Failed to create shadow render pass!");
}

void ShadowMap::createFramebuffer() {
  const VkFramebufferCreateInfo info =
      makeFramebufferInfo(renderPass, &imageView, 1, {extent.width, extent.height});
  vkCheck(vkCreateFramebuffer(context->device, &info, nullptr, &framebuffer),
          "Failed to create shadow map framebuffer!");
}

// The main pass samples the map even in frames without a shadow pass (shadows switched off
// before the first frame): it starts out cleared to the far plane, "nothing in shadow", and in
// the read-only layout its descriptor names.
void ShadowMap::clearToUnshadowed() {
  VkCommandBuffer commandBuffer = context->beginSingleTimeCommands();
  VkClearValue clear{};
  clear.depthStencil = {1.0f, 0};
  beginRenderPass(commandBuffer, renderPass, framebuffer, {extent.width, extent.height}, &clear, 1);
  vkCmdEndRenderPass(commandBuffer);
  context->endSingleTimeCommands(commandBuffer);
}

void ShadowMap::destroy() {
  VkDevice device = context->device;
  destroyHandle(device, framebuffer, vkDestroyFramebuffer);
  destroyHandle(device, renderPass, vkDestroyRenderPass);
  destroyHandle(device, sampler, vkDestroySampler);
  destroyHandle(device, imageView, vkDestroyImageView);
  // The image goes before the memory bound to it.
  destroyHandle(device, image, vkDestroyImage);
  destroyHandle(device, memory, vkFreeMemory);
  descriptorInfo = {};
}

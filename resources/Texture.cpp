/*
 * Builds a sampled 2D texture on the GPU. `create` makes the image, then the view and the sampler,
 * because the later steps use the image handle and the `mipLevels` that the first one sets. The
 * image step takes texels from memory or from a file, copies them through a staging buffer into
 * level 0 and blits each further level from the one before it. Every level ends in the shader-read
 * layout that `descriptorInfo` reports.
 */
#include "resources/Texture.h"

#include "resources/ImageFile.h"
#include "vulkan/CreateInfos.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/StagingBuffer.h"
#include "vulkan/VulkanError.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <utility>

VkFormat textureFormat(bool srgb) {
  return srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
}

// For 300 x 200, log2(300) is about 8.2, which gives nine levels: the longer side goes 300, 150,
// 75, 37, 18, 9, 4, 2, 1. One side must be above zero, since the logarithm of zero is not finite.
uint32_t mipLevelCount(uint32_t width, uint32_t height) {
  const double larger = static_cast<double>(std::max(width, height));
  return static_cast<uint32_t>(std::floor(std::log2(larger))) + 1;
}

VkSamplerCreateInfo textureSamplerInfo(float maxAnisotropy, uint32_t mipLevels) {
  VkSamplerCreateInfo info = makeSamplerInfo(VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_REPEAT);
  // A maximum of 1 means no anisotropic filtering at all.
  info.anisotropyEnable = maxAnisotropy > 1.0f ? VK_TRUE : VK_FALSE;
  info.maxAnisotropy = std::max(maxAnisotropy, 1.0f);
  // A single level pins sampling to level 0; otherwise the limit lies far above any real level
  // count, so the view's own range decides.
  info.maxLod = mipLevels == 1 ? 0.0f : 1000.0f;
  return info;
}

Texture::Texture(DeviceContext* context) : context(context) {}

void Texture::create(bool srgb) {
  createTextureImage(srgb);
  createImageView(srgb);
  createSampler();
}

// Goes against the order of creation: the view refers to the image, and the image is bound to the
// memory. The GPU must have finished with all of them.
void Texture::destroy() {
  VkDevice device = context->device;
  destroyHandle(device, sampler, vkDestroySampler);
  destroyHandle(device, imageView, vkDestroyImageView);
  destroyHandle(device, image, vkDestroyImage);
  destroyHandle(device, memory, vkFreeMemory);
}

VkDescriptorImageInfo Texture::descriptorInfo() const {
  return VkDescriptorImageInfo{sampler, imageView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
}

void Texture::setName(const std::string& name) const {
  context->nameObject(image, name);
  context->nameObject(memory, name + " memory");
  context->nameObject(imageView, name + " view");
  context->nameObject(sampler, name + " sampler");
}

// The base class makes no image or view; `create` reaches the overrides of a derived class through
// these virtual calls.
void Texture::createTextureImage(bool) {}

void Texture::createImageView(bool) {}

float samplerAnisotropy(const VkPhysicalDeviceProperties& properties) {
  // The software rasteriser filters anisotropically so slowly that a frame with distant,
  // grazing terrain takes minutes; it samples isotropically instead.
  if (properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) {
    return 1.0f;
  }
  return properties.limits.maxSamplerAnisotropy;
}

void Texture::createSampler() {
  const float maxAnisotropy = samplerAnisotropy(context->selectedPhysicalDevice().properties);
  const VkSamplerCreateInfo info = textureSamplerInfo(maxAnisotropy, mipLevels);
  vkCheck(vkCreateSampler(context->device, &info, nullptr, &sampler),
          "Failed to create texture sampler!");
}

Texture2D::Texture2D(DeviceContext* context, std::string path)
    : Texture(context), path(std::move(path)) {}

Texture2D::Texture2D(DeviceContext* context, std::string path, TexelImage texels)
    : Texture(context), path(std::move(path)), texels(std::move(texels)) {}

void Texture2D::createTextureImage(bool srgb) {
  const uint32_t deviceLimit =
      context->selectedPhysicalDevice().properties.limits.maxImageDimension2D;
  // Owns the file's texels while `source` points into them, so it has to outlive the staging
  // write.
  DecodedImage decoded;
  const unsigned char* source = texels.rgba.data();
  VkExtent2D extent{texels.width, texels.height};
  if (texels.rgba.empty()) {
    decoded = loadImageFile(path, path, deviceLimit);
    source = decoded.texels.get();
    extent = {decoded.width, decoded.height};
  } else {
    checkTextureSize(path, extent.width, extent.height, deviceLimit);
  }
  // Widened before multiplying: 32768 x 32768 x 4 is 2^32, which would wrap to 0 in 32 bits.
  // Texels given in memory must hold at least this many bytes.
  const VkDeviceSize imageSize = static_cast<VkDeviceSize>(extent.width) * extent.height * 4;
  const VkFormat format = textureFormat(srgb);
  {
    StagingBuffer staging(*context, imageSize);
    staging.write(0, source, static_cast<size_t>(imageSize));
    // The staging buffer now has the data, so both host copies are dropped before the image is
    // allocated. Texels given in memory therefore serve one `create` only.
    decoded.texels.reset();
    texels = {};

    // Set before the image is made, since the image, its layout transition, the blits, the view
    // and the sampler all depend on this count.
    mipLevels = mipLevelCount(extent.width, extent.height);
    createImageWithMemory(*context,
                          makeImageInfo(format, extent,
                                        VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                            VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                            VK_IMAGE_USAGE_SAMPLED_BIT,
                                        mipLevels),
                          image, memory, "Failed to create image!");
    // All levels become transfer destinations at once: level 0 for the buffer copy, the rest for
    // the blits.
    context->transitionImageLayout(image, format, VK_IMAGE_LAYOUT_UNDEFINED,
                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, mipLevels);
    context->copyBufferToImage(staging.buffer, image, extent.width, extent.height, 1);
  }
  generateMipmaps(format, static_cast<int32_t>(extent.width), static_cast<int32_t>(extent.height));
}

void Texture2D::generateMipmaps(VkFormat format, int32_t width, int32_t height) {
  VkFormatProperties properties{};
  vkGetPhysicalDeviceFormatProperties(context->selectedPhysicalDevice().handle, format,
                                      &properties);
  // Blitting with VK_FILTER_LINEAR requires this feature of the format. The check comes before the
  // command buffer is begun, so throwing leaves none open.
  if ((properties.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) == 0) {
    throw std::runtime_error("texture image format does not support linear blitting!");
  }

  VkCommandBuffer commandBuffer = context->beginSingleTimeCommands();
  auto level = [](uint32_t mipLevel) {
    return VkImageSubresourceRange{VK_IMAGE_ASPECT_COLOR_BIT, mipLevel, 1, 0, 1};
  };
  int32_t mipWidth = width;
  int32_t mipHeight = height;
  for (uint32_t i = 1; i < mipLevels; ++i) {
    // Level i - 1 was just written, by the buffer copy or by the previous blit. The barrier makes
    // that write visible and turns the level into the source of this blit.
    recordImageBarrier(
        commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
        makeImageBarrier(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                         VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                         VK_ACCESS_TRANSFER_READ_BIT, level(i - 1)));

    VkImageBlit blit{};
    blit.srcOffsets[0] = {0, 0, 0};
    blit.srcOffsets[1] = {mipWidth, mipHeight, 1};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i - 1, 0, 1};
    blit.dstOffsets[0] = {0, 0, 0};
    // Halves each side, rounding down but never below 1, as a blit region may not be empty: 5 x 2
    // becomes 2 x 1, then 1 x 1.
    blit.dstOffsets[1] = {mipWidth > 1 ? mipWidth / 2 : 1, mipHeight > 1 ? mipHeight / 2 : 1, 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, 1};
    vkCmdBlitImage(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);

    // Level i - 1 is not read by any later blit, so it can go over to the fragment shader now.
    recordImageBarrier(
        commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
        makeImageBarrier(image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_READ_BIT,
                         VK_ACCESS_SHADER_READ_BIT, level(i - 1)));
    mipWidth = mipWidth > 1 ? mipWidth / 2 : 1;
    mipHeight = mipHeight > 1 ? mipHeight / 2 : 1;
  }
  // The last level is never a blit source and is still a transfer destination. With one level the
  // loop does not run, and this is the barrier that makes level 0 readable.
  recordImageBarrier(
      commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
      makeImageBarrier(image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_ACCESS_TRANSFER_WRITE_BIT,
                       VK_ACCESS_SHADER_READ_BIT, level(mipLevels - 1)));
  context->endSingleTimeCommands(commandBuffer);
}

void Texture2D::createImageView(bool srgb) {
  const VkImageViewCreateInfo info = makeImageViewInfo(
      image, VK_IMAGE_VIEW_TYPE_2D, textureFormat(srgb), VK_IMAGE_ASPECT_COLOR_BIT, mipLevels);
  vkCheck(vkCreateImageView(context->device, &info, nullptr, &imageView),
          "Failed to create texture image view!");
}

#include "resources/Texture.h"

#include "resources/ImagePrefetch.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/VulkanError.h"

#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>

VkFormat textureFormat(bool srgb) {
  return srgb ? VK_FORMAT_R8G8B8A8_SRGB : VK_FORMAT_R8G8B8A8_UNORM;
}

uint32_t mipLevelCount(uint32_t width, uint32_t height) {
  const double larger = static_cast<double>(std::max(width, height));
  return static_cast<uint32_t>(std::floor(std::log2(larger))) + 1;
}

VkSamplerCreateInfo textureSamplerInfo(float maxAnisotropy, uint32_t mipLevels) {
  VkSamplerCreateInfo info{};
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  info.magFilter = VK_FILTER_LINEAR;
  info.minFilter = VK_FILTER_LINEAR;
  info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
  info.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  info.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  info.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
  info.mipLodBias = 0.0f;
  // A maximum of 1 means no anisotropic filtering at all.
  info.anisotropyEnable = maxAnisotropy > 1.0f ? VK_TRUE : VK_FALSE;
  info.maxAnisotropy = std::max(maxAnisotropy, 1.0f);
  info.compareEnable = VK_FALSE;
  info.compareOp = VK_COMPARE_OP_ALWAYS;
  info.minLod = 0.0f;
  info.maxLod = mipLevels == 1 ? 0.0f : 1000.0f;
  info.borderColor = VK_BORDER_COLOR_INT_OPAQUE_BLACK;
  info.unnormalizedCoordinates = VK_FALSE;
  return info;
}

void checkTextureSize(const std::string& file, uint32_t width, uint32_t height,
                      uint32_t deviceLimit) {
  const uint32_t limit = std::min(kMaxTextureDimension, deviceLimit);
  if (width > limit || height > limit) {
    throw std::runtime_error("Texture image too large: " + file + " is " + std::to_string(width) +
                             "x" + std::to_string(height) + ", the limit is " +
                             std::to_string(limit) + " per side");
  }
}

std::string absoluteImagePath(const std::string& path) {
  return (std::filesystem::current_path() / path).string();
}

void printQuotedPath(const std::string& path) {
  std::cout << std::quoted(path) << std::endl;
}

VkDeviceMemory allocateImageMemory(const DeviceContext& context, VkImage image) {
  VkMemoryRequirements requirements{};
  vkGetImageMemoryRequirements(context.device, image, &requirements);
  VkMemoryAllocateInfo allocInfo{};
  allocInfo.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocInfo.allocationSize = requirements.size;
  allocInfo.memoryTypeIndex =
      context.findMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VkDeviceMemory memory = VK_NULL_HANDLE;
  vkCheck(vkAllocateMemory(context.device, &allocInfo, nullptr, &memory),
          "Failed to allocate image memory!");
  vkBindImageMemory(context.device, image, memory, 0);
  return memory;
}

Texture::Texture(DeviceContext* context) : context(context) {}

void Texture::create(bool srgb) {
  createTextureImage(srgb);
  createImageView(srgb);
  createSampler();
}

void Texture::destroy() {
  VkDevice device = context->device;
  vkDestroySampler(device, sampler, nullptr);
  sampler = VK_NULL_HANDLE;
  vkDestroyImageView(device, imageView, nullptr);
  imageView = VK_NULL_HANDLE;
  vkDestroyImage(device, image, nullptr);
  image = VK_NULL_HANDLE;
  vkFreeMemory(device, memory, nullptr);
  memory = VK_NULL_HANDLE;
}

VkDescriptorImageInfo Texture::descriptorInfo() const {
  return VkDescriptorImageInfo{sampler, imageView, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
}

void Texture::createTextureImage(bool) {}

void Texture::createImageView(bool) {}

bool isRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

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

void Texture2D::createTextureImage(bool srgb) {
  VkDevice device = context->device;
  const uint32_t deviceLimit =
      context->selectedPhysicalDevice().properties.limits.maxImageDimension2D;
  // Reject oversized files from their header, before anything is decoded.
  int width = 0;
  int height = 0;
  int channels = 0;
  if (isRegularFile(path) && stbi_info(path.c_str(), &width, &height, &channels) != 0) {
    checkTextureSize(path, static_cast<uint32_t>(width), static_cast<uint32_t>(height),
                     deviceLimit);
  }
  DecodedImage decoded = ImagePrefetch::instance().load(path);
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels = std::move(decoded.texels);
  width = decoded.width;
  height = decoded.height;
  if (!pixels) {
    printQuotedPath(absoluteImagePath(path));
    throw std::runtime_error("Failed to load texture image: " + path);
  }
  checkTextureSize(path, static_cast<uint32_t>(width), static_cast<uint32_t>(height), deviceLimit);

  const VkDeviceSize imageSize = static_cast<VkDeviceSize>(width) * height * 4;
  VkBuffer stagingBuffer = VK_NULL_HANDLE;
  VkDeviceMemory stagingMemory = VK_NULL_HANDLE;
  auto releaseStaging = [&] {
    vkDestroyBuffer(device, stagingBuffer, nullptr);
    vkFreeMemory(device, stagingMemory, nullptr);
  };
  const VkFormat format = textureFormat(srgb);
  try {
    context->createBuffer(imageSize, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                          VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                              VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                          stagingBuffer, stagingMemory);
    void* data = nullptr;
    vkMapMemory(device, stagingMemory, 0, imageSize, 0, &data);
    std::memcpy(data, pixels.get(), static_cast<size_t>(imageSize));
    vkUnmapMemory(device, stagingMemory);
    pixels.reset();

    mipLevels = mipLevelCount(static_cast<uint32_t>(width), static_cast<uint32_t>(height));

    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = format;
    imageInfo.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
    imageInfo.mipLevels = mipLevels;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                      VK_IMAGE_USAGE_SAMPLED_BIT;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    vkCheck(vkCreateImage(device, &imageInfo, nullptr, &image), "Failed to create image!");
    memory = allocateImageMemory(*context, image);

    VkCommandBuffer commandBuffer = context->beginSingleTimeCommands();
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, mipLevels, 0, 1};
    barrier.srcAccessMask = 0;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    context->endSingleTimeCommands(commandBuffer);

    context->copyBufferToImage(stagingBuffer, image, static_cast<uint32_t>(width),
                               static_cast<uint32_t>(height), 1);
  } catch (...) {
    releaseStaging();
    throw;
  }
  releaseStaging();

  generateMipmaps(format, width, height);
}

void Texture2D::generateMipmaps(VkFormat format, int32_t width, int32_t height) {
  VkFormatProperties properties{};
  vkGetPhysicalDeviceFormatProperties(context->selectedPhysicalDevice().handle, format,
                                      &properties);
  if ((properties.optimalTilingFeatures & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT) == 0) {
    throw std::runtime_error("texture image format does not support linear blitting!");
  }

  VkCommandBuffer commandBuffer = context->beginSingleTimeCommands();
  VkImageMemoryBarrier barrier{};
  barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
  barrier.image = image;
  barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  barrier.subresourceRange.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
  barrier.subresourceRange.levelCount = 1;
  barrier.subresourceRange.baseArrayLayer = 0;
  barrier.subresourceRange.layerCount = 1;

  int32_t mipWidth = width;
  int32_t mipHeight = height;
  for (uint32_t i = 1; i < mipLevels; ++i) {
    barrier.subresourceRange.baseMipLevel = i - 1;
    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);

    VkImageBlit blit{};
    blit.srcOffsets[0] = {0, 0, 0};
    blit.srcOffsets[1] = {mipWidth, mipHeight, 1};
    blit.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i - 1, 0, 1};
    blit.dstOffsets[0] = {0, 0, 0};
    blit.dstOffsets[1] = {mipWidth > 1 ? mipWidth / 2 : 1, mipHeight > 1 ? mipHeight / 2 : 1, 1};
    blit.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, i, 0, 1};
    vkCmdBlitImage(commandBuffer, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &blit, VK_FILTER_LINEAR);

    barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                         &barrier);

    if (mipWidth > 1) {
      mipWidth /= 2;
    }
    if (mipHeight > 1) {
      mipHeight /= 2;
    }
  }

  barrier.subresourceRange.baseMipLevel = mipLevels - 1;
  barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
  barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
  barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
  vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT,
                       VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1,
                       &barrier);
  context->endSingleTimeCommands(commandBuffer);
}

void Texture2D::createImageView(bool srgb) {
  VkImageViewCreateInfo viewInfo{};
  viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  viewInfo.image = image;
  viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
  viewInfo.format = textureFormat(srgb);
  viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                         VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
  viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, mipLevels, 0, 1};
  vkCheck(vkCreateImageView(context->device, &viewInfo, nullptr, &imageView),
          "Failed to create texture image view!");
}

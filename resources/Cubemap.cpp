#include "resources/Cubemap.h"

#include "resources/ImagePrefetch.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/VulkanError.h"

#include <stb_image.h>

#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

using Pixels = std::unique_ptr<stbi_uc, void (*)(void*)>;

std::string sizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

Cubemap::Cubemap(DeviceContext* context, std::string directory)
    : Texture(context), directory(std::move(directory)) {}

void Cubemap::createTextureImage(bool srgb) {
  VkDevice device = context->device;
  const VkFormat format = textureFormat(srgb);
  const uint32_t deviceLimit =
      context->selectedPhysicalDevice().properties.limits.maxImageDimension2D;

  // Decoded faces are released on every path, also when a later face fails.
  std::array<Pixels, 6> faces{Pixels(nullptr, stbi_image_free), Pixels(nullptr, stbi_image_free),
                              Pixels(nullptr, stbi_image_free), Pixels(nullptr, stbi_image_free),
                              Pixels(nullptr, stbi_image_free), Pixels(nullptr, stbi_image_free)};
  int width = 0;
  int height = 0;
  for (size_t i = 0; i < faces.size(); ++i) {
    const std::string path = directory + faceNames[i];
    int faceWidth = 0;
    int faceHeight = 0;
    int channels = 0;
    if (isRegularFile(path) && stbi_info(path.c_str(), &faceWidth, &faceHeight, &channels) != 0) {
      checkTextureSize(absoluteImagePath(path), static_cast<uint32_t>(faceWidth),
                       static_cast<uint32_t>(faceHeight), deviceLimit);
    }
    DecodedImage decoded = ImagePrefetch::instance().load(path);
    faces[i] = std::move(decoded.texels);
    faceWidth = decoded.width;
    faceHeight = decoded.height;
    if (!faces[i]) {
      const std::string absolute = absoluteImagePath(path);
      printQuotedPath(absolute);
      throw std::runtime_error("Failed to load texture image: " + absolute);
    }
    if (i == 0) {
      checkTextureSize(absoluteImagePath(path), static_cast<uint32_t>(faceWidth),
                       static_cast<uint32_t>(faceHeight), deviceLimit);
      if (faceWidth != faceHeight) {
        // Vulkan accepts only square layers in a cube-compatible image.
        throw std::runtime_error("Cube map face is not square: " + absoluteImagePath(path) +
                                 " is " + sizeText(faceWidth, faceHeight));
      }
      width = faceWidth;
      height = faceHeight;
    } else if (faceWidth != width || faceHeight != height) {
      // One copy fills all layers, so every face must have the first face's size.
      throw std::runtime_error("Cube map face sizes differ: " + absoluteImagePath(path) + " is " +
                               sizeText(faceWidth, faceHeight) + ", expected " +
                               sizeText(width, height));
    }
  }

  const VkDeviceSize layerSize = static_cast<VkDeviceSize>(width) * height * 4;
  const VkDeviceSize imageSize = layerSize * faces.size();
  VkBuffer stagingBuffer = VK_NULL_HANDLE;
  VkDeviceMemory stagingMemory = VK_NULL_HANDLE;
  auto releaseStaging = [&] {
    vkDestroyBuffer(device, stagingBuffer, nullptr);
    vkFreeMemory(device, stagingMemory, nullptr);
  };
  try {
    context->createBuffer(imageSize, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                          VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                              VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                          stagingBuffer, stagingMemory);
    void* data = nullptr;
    vkMapMemory(device, stagingMemory, 0, imageSize, 0, &data);
    for (size_t i = 0; i < faces.size(); ++i) {
      std::memcpy(static_cast<stbi_uc*>(data) + i * layerSize, faces[i].get(),
                  static_cast<size_t>(layerSize));
      faces[i].reset();
    }
    vkUnmapMemory(device, stagingMemory);

    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = format;
    imageInfo.extent = {static_cast<uint32_t>(width), static_cast<uint32_t>(height), 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 6;
    imageInfo.samples = VK_SAMPLE_COUNT_1_BIT;
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    vkCheck(vkCreateImage(device, &imageInfo, nullptr, &image), "Failed to create image!");
    memory = allocateImageMemory(*context, image);

    context->transitionImageLayout(image, format, VK_IMAGE_LAYOUT_UNDEFINED,
                                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 6, 1);
    context->copyBufferToImage(stagingBuffer, image, static_cast<uint32_t>(width),
                               static_cast<uint32_t>(height), 6);
    context->transitionImageLayout(image, format, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                   VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 6, 1);
  } catch (...) {
    releaseStaging();
    throw;
  }
  releaseStaging();
}

void Cubemap::createImageView(bool srgb) {
  VkImageViewCreateInfo viewInfo{};
  viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
  viewInfo.image = image;
  viewInfo.viewType = VK_IMAGE_VIEW_TYPE_CUBE;
  viewInfo.format = textureFormat(srgb);
  viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                         VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
  viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 6};
  vkCheck(vkCreateImageView(context->device, &viewInfo, nullptr, &imageView),
          "Failed to create texture image view!");
}

/*
 * Loads six face images and uploads them as the layers of one cube-compatible image, then makes a
 * cube view over it. All faces are decoded and checked before any Vulkan object is created, so a
 * bad file leaves nothing on the device. The texels are packed into one staging buffer and copied
 * in a single call between two layout transitions. The view needs the image to exist and must use
 * the same format choice.
 */
#include "resources/Cubemap.h"

#include "resources/ImageFile.h"
#include "vulkan/CreateInfos.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/StagingBuffer.h"
#include "vulkan/VulkanError.h"

#include <array>
#include <stdexcept>
#include <utility>

namespace {

std::string sizeText(uint32_t width, uint32_t height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

} // namespace

Cubemap::Cubemap(DeviceContext* context, std::string directory)
    : Texture(context), directory(std::move(directory)) {}

void Cubemap::createTextureImage(bool srgb) {
  const VkFormat format = textureFormat(srgb);
  const uint32_t deviceLimit =
      context->selectedPhysicalDevice().properties.limits.maxImageDimension2D;

  // Decoded faces are released on every path, also when a later face fails.
  std::array<DecodedImage, 6> faces;
  for (size_t i = 0; i < faces.size(); ++i) {
    const std::string path = directory + faceNames[i];
    faces[i] = loadImageFile(path, absoluteImagePath(path), deviceLimit);
    // Testing the first face is enough: the size check below holds the others to its dimensions,
    // which makes them square too.
    if (i == 0 && faces[0].width != faces[0].height) {
      // Vulkan accepts only square layers in a cube-compatible image.
      throw std::runtime_error("Cube map face is not square: " + absoluteImagePath(path) + " is " +
                               sizeText(faces[0].width, faces[0].height));
    }
    if (faces[i].width != faces[0].width || faces[i].height != faces[0].height) {
      // One copy fills all layers, so every face must have the first face's size.
      throw std::runtime_error("Cube map face sizes differ: " + absoluteImagePath(path) + " is " +
                               sizeText(faces[i].width, faces[i].height) + ", expected " +
                               sizeText(faces[0].width, faces[0].height));
    }
  }

  const VkExtent2D extent{faces[0].width, faces[0].height};
  // Four bytes per RGBA texel, counted in 64 bits because the six-face total can pass 32: at 16384
  // per side a layer is 1073741824 bytes and all six take 6442450944.
  const VkDeviceSize layerSize = static_cast<VkDeviceSize>(extent.width) * extent.height * 4;
  StagingBuffer staging(*context, layerSize * faces.size());
  for (size_t i = 0; i < faces.size(); ++i) {
    // Faces lie back to back in layer order. At 1024 per side a layer is 4194304 bytes, so face 2
    // starts at 8388608.
    staging.write(i * layerSize, faces[i].texels.get(), static_cast<size_t>(layerSize));
    // Freed as soon as it is copied, so the decoded faces do not all stay in memory through the
    // upload.
    faces[i].texels.reset();
  }
  createImageWithMemory(
      *context,
      makeImageInfo(format, extent, VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 1,
                    6, VK_SAMPLE_COUNT_1_BIT, VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT),
      image, memory, "Failed to create image!");
  // Starting from the undefined layout discards old contents, which is fine because the copy
  // overwrites all six layers.
  context->transitionImageLayout(image, format, VK_IMAGE_LAYOUT_UNDEFINED,
                                 VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 6, 1);
  context->copyBufferToImage(staging.buffer, image, extent.width, extent.height, 6);
  context->transitionImageLayout(image, format, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                 VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 6, 1);
}

void Cubemap::createImageView(bool srgb) {
  const VkImageViewCreateInfo info = makeImageViewInfo(
      image, VK_IMAGE_VIEW_TYPE_CUBE, textureFormat(srgb), VK_IMAGE_ASPECT_COLOR_BIT, 1, 6);
  vkCheck(vkCreateImageView(context->device, &info, nullptr, &imageView),
          "Failed to create texture image view!");
}

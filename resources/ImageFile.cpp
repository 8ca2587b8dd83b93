/*
 * Reads image files into RGBA texels with stb_image, checking sizes before the costly decode. Both
 * entry points accept only regular files and share the same header and decode helpers. They differ
 * in how they fail: decodeImageFile returns an image without texels, while loadImageFile throws
 * with a message.
 */
#include "resources/ImageFile.h"

#include "platform/Files.h"

#include <stb_image.h>

#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <stdexcept>

std::string absoluteImagePath(const std::string& path) {
  // Joining with an absolute path yields that path unchanged.
  return (std::filesystem::current_path() / path).string();
}

void printQuotedPath(const std::string& path) {
  std::cout << std::quoted(path) << std::endl;
}

void checkTextureSize(const std::string& file, uint32_t width, uint32_t height,
                      uint32_t deviceLimit) {
  // The stricter limit wins: with a device limit of 8192, a side of 8192 passes and 8193 throws.
  const uint32_t limit = std::min(kMaxTextureDimension, deviceLimit);
  if (width > limit || height > limit) {
    throw std::runtime_error("Texture image too large: " + file + " is " + std::to_string(width) +
                             "x" + std::to_string(height) + ", the limit is " +
                             std::to_string(limit) + " per side");
  }
}

namespace {

// The sides the file's header declares; false when it has no header stb_image can read.
bool headerSize(const std::string& path, uint32_t& width, uint32_t& height) {
  int headerWidth = 0;
  int headerHeight = 0;
  int channels = 0;
  if (stbi_info(path.c_str(), &headerWidth, &headerHeight, &channels) == 0) {
    return false;
  }
  width = static_cast<uint32_t>(headerWidth);
  height = static_cast<uint32_t>(headerHeight);
  return true;
}

// Decodes path to RGBA; no texels when stb_image cannot.
DecodedImage decodeTexels(const std::string& path) {
  DecodedImage image;
  int width = 0;
  int height = 0;
  int channels = 0;
  // Asking for four channels expands grey or RGB files, whatever count is reported in channels.
  // The deleter matches stb_image's allocator; it is not run when decoding returned null.
  image.texels = {stbi_load(path.c_str(), &width, &height, &channels, STBI_rgb_alpha),
                  stbi_image_free};
  image.width = static_cast<uint32_t>(width);
  image.height = static_cast<uint32_t>(height);
  return image;
}

} // namespace

DecodedImage decodeImageFile(const std::string& path) {
  if (!isRegularFile(path)) {
    return {};
  }
  uint32_t width = 0;
  uint32_t height = 0;
  // A header that cannot be read is no refusal here; the decode below then settles whether the
  // file is usable.
  if (headerSize(path, width, height) &&
      (width > kMaxTextureDimension || height > kMaxTextureDimension)) {
    return {};
  }
  return decodeTexels(path);
}

DecodedImage loadImageFile(const std::string& path, const std::string& name, uint32_t deviceLimit) {
  DecodedImage image;
  if (isRegularFile(path)) {
    uint32_t width = 0;
    uint32_t height = 0;
    // Refused from the header, before decoding (the limit never exceeds kMaxTextureDimension).
    if (headerSize(path, width, height)) {
      checkTextureSize(name, width, height, deviceLimit);
    }
    image = decodeTexels(path);
  }
  // Reached both by a path that is not a regular file, where no decode was tried, and by a failed
  // decode.
  if (!image.texels) {
    printQuotedPath(absoluteImagePath(path));
    throw std::runtime_error("Failed to load texture image: " + name);
  }
  // The decoded size is what callers allocate for, and it is the only check when the header could
  // not be read.
  checkTextureSize(name, image.width, image.height, deviceLimit);
  return image;
}

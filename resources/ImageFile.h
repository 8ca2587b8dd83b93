#pragma once

#include <cstdint>
#include <memory>
#include <string>

// Reading image files for textures: only regular files, oversized images refused from their
// header before anything is decoded, texels expanded to RGBA.

// Largest side accepted for a texture image, before the device limit is applied.
inline constexpr uint32_t kMaxTextureDimension = 16384;

// Texels of an image file expanded to RGBA, four bytes per texel, rows from the top.
struct DecodedImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::unique_ptr<unsigned char, void (*)(void*)> texels{nullptr, nullptr};
};

// The working directory joined with path.
std::string absoluteImagePath(const std::string& path);
// Writes path on standard output in double quotes, escaping quotes and backslashes.
void printQuotedPath(const std::string& path);
// Throws a runtime_error naming the file when a side exceeds the smaller of
// kMaxTextureDimension and deviceLimit.
void checkTextureSize(const std::string& file, uint32_t width, uint32_t height,
                      uint32_t deviceLimit);

// The file's texels as RGBA. No texels when path is not a regular file, when its header declares
// a side over kMaxTextureDimension, or when it is not an image stb_image can decode.
DecodedImage decodeImageFile(const std::string& path);

// What every texture reads: the size in the header is checked against the limit before
// decoding, then the file is decoded and its size checked again. A file that cannot be decoded
// prints its absolute path in quotes and throws "Failed to load texture image: <name>"; name
// is how the messages call the file.
DecodedImage loadImageFile(const std::string& path, const std::string& name, uint32_t deviceLimit);

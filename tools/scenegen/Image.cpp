#include "Image.h"

#include "Noise.h"

#include <cmath>
#include <stdexcept>
#include <thread>

#include <stb_image_write.h>

Image::Image(int width, int height, int channelCount)
    : w(width), h(height), c(channelCount),
      data(static_cast<std::size_t>(width) * height * channelCount, 0.0f) {}

void Image::setRgb(int x, int y, glm::vec3 rgb) {
  float* t = texel(x, y);
  t[0] = rgb.r;
  t[1] = rgb.g;
  t[2] = rgb.b;
}

glm::vec3 Image::rgb(int x, int y) const {
  const float* t = texel(x, y);
  return {t[0], t[1], t[2]};
}

std::vector<std::uint8_t> Image::toBytes(bool dither) const {
  std::vector<std::uint8_t> bytes(data.size());
  for (std::size_t i = 0; i < data.size(); ++i) {
    float offset = dither ? hashUnit(hashU32(static_cast<std::uint32_t>(i) * 2654435761U)) : 0.5f;
    float v = std::floor(glm::clamp(data[i], 0.0f, 1.0f) * 255.0f + offset);
    bytes[i] = static_cast<std::uint8_t>(glm::clamp(v, 0.0f, 255.0f));
  }
  return bytes;
}

void writePng(const std::string& path, const Image& image, bool dither) {
  std::vector<std::uint8_t> bytes = image.toBytes(dither);
  // Level 6 writes noticeably faster than the default 8 for a few percent more bytes.
  stbi_write_png_compression_level = 6;
  if (stbi_write_png(path.c_str(), image.width(), image.height(), image.channels(), bytes.data(),
                     image.width() * image.channels()) == 0) {
    throw std::runtime_error("Failed to write image: " + path);
  }
}

void writeJpg(const std::string& path, const Image& image, int quality) {
  std::vector<std::uint8_t> bytes = image.toBytes(false);
  if (stbi_write_jpg(path.c_str(), image.width(), image.height(), image.channels(), bytes.data(),
                     quality) == 0) {
    throw std::runtime_error("Failed to write image: " + path);
  }
}

void forEachRow(int rows, const std::function<void(int)>& fn) {
  std::thread helper([&] {
    for (int r = 1; r < rows; r += 2) {
      fn(r);
    }
  });
  for (int r = 0; r < rows; r += 2) {
    fn(r);
  }
  helper.join();
}

float srgbFromLinear(float v) {
  v = glm::clamp(v, 0.0f, 1.0f);
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

float linearFromSrgb(float v) {
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

glm::vec3 srgbFromLinear(glm::vec3 v) {
  return {srgbFromLinear(v.r), srgbFromLinear(v.g), srgbFromLinear(v.b)};
}

glm::vec3 linearFromSrgb(glm::vec3 v) {
  return {linearFromSrgb(v.r), linearFromSrgb(v.g), linearFromSrgb(v.b)};
}

Image normalMapFromHeights(const std::vector<float>& heights, int size, float strength) {
  Image out(size, size, 3);
  auto at = [&](int x, int y) {
    x = (x + size) % size;
    y = (y + size) % size;
    return heights[static_cast<std::size_t>(y) * size + x];
  };
  forEachRow(size, [&](int y) {
    for (int x = 0; x < size; ++x) {
      float dhdx = 0.5f * (at(x + 1, y) - at(x - 1, y));
      // Image rows grow downward; the normal's y points to the top of the image.
      float dhdy = 0.5f * (at(x, y - 1) - at(x, y + 1));
      glm::vec3 n = glm::normalize(glm::vec3(-dhdx * strength, -dhdy * strength, 1.0f));
      out.setRgb(x, y, n * 0.5f + 0.5f);
    }
  });
  return out;
}

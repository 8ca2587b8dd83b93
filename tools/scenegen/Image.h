// Float images and the PNG/JPEG writers of the scene generator.
#ifndef SOLVENNE_SCENEGEN_IMAGE_H
#define SOLVENNE_SCENEGEN_IMAGE_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

// Row-major, row 0 is the top row of the written file. Values are the encoded values in [0, 1]
// (callers apply sRGB encoding themselves where a file holds colour).
class Image {
public:
  Image(int width, int height, int channels);

  int width() const { return w; }
  int height() const { return h; }
  int channels() const { return c; }
  float* texel(int x, int y) { return &data[(static_cast<std::size_t>(y) * w + x) * c]; }
  const float* texel(int x, int y) const {
    return &data[(static_cast<std::size_t>(y) * w + x) * c];
  }
  void setRgb(int x, int y, glm::vec3 rgb);
  glm::vec3 rgb(int x, int y) const;

  // Quantises to 8 bits. A dithered image gets +-0.5 LSB of hashed noise first, which hides
  // banding in slow gradients without making the output depend on anything but the pixels.
  std::vector<std::uint8_t> toBytes(bool dither) const;

private:
  int w;
  int h;
  int c;
  std::vector<float> data;
};

void writePng(const std::string& path, const Image& image, bool dither = false);
void writeJpg(const std::string& path, const Image& image, int quality);

// Runs fn(row) for every row in [0, rows) on two threads. Rows are independent, so the result
// does not depend on the scheduling.
void forEachRow(int rows, const std::function<void(int)>& fn);

float srgbFromLinear(float v);
float linearFromSrgb(float v);
glm::vec3 srgbFromLinear(glm::vec3 v);
glm::vec3 linearFromSrgb(glm::vec3 v);

// Tangent-space normal (z out of the surface) from a tiling height field in texel units:
// rgb = n * 0.5 + 0.5, x toward +u (right), y toward the top of the image.
Image normalMapFromHeights(const std::vector<float>& heights, int size, float strength);

#endif

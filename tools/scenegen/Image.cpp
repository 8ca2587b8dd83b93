/*
 * Holds float images, converts them to 8 bits and writes them as PNG or JPG, with helpers for sRGB
 * and normal maps. Both writers take their samples from toBytes(), which clamps to 0..1 first. The
 * PNG is assembled here: rows are expanded to RGBA, wrapped in an uncompressed zlib stream and cut
 * into checksummed chunks, while JPG encoding is left to stb. Normal maps are computed through
 * forEachRow(), which shares the rows between two threads.
 */
#include "Image.h"

#include "Noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <stb_image_write.h>

Image::Image(int width, int height, int channelCount)
    : w(width), h(height), c(channelCount),
      data(static_cast<std::size_t>(width) * height * channelCount, 0.0f) {}

// Needs an image with at least three channels, as three floats are written from the texel's start.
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
    // A fixed 0.5 rounds to nearest: 0.5 * 255 + 0.5 gives 128. With dither the offset varies by
    // sample index, so an offset of 0.2 gives 127 instead and smooth gradients do not form bands.
    float offset = dither ? hashUnit(hashU32(static_cast<std::uint32_t>(i) * 2654435761U)) : 0.5f;
    float v = std::floor(glm::clamp(data[i], 0.0f, 1.0f) * 255.0f + offset);
    // Without this second clamp a full-scale sample with an offset of 1 would reach 256, which
    // does not fit a byte.
    bytes[i] = static_cast<std::uint8_t>(glm::clamp(v, 0.0f, 255.0f));
  }
  return bytes;
}

namespace {

// The checksum PNG requires: reflected polynomial, all bits set at the start and inverted at the
// end. The table is built on the first call and shared by later ones.
std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) {
        c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      }
      t[n] = c;
    }
    return t;
  }();
  std::uint32_t crc = 0xFFFFFFFFU;
  for (std::size_t i = 0; i < size; ++i) {
    crc = table[(crc ^ bytes[i]) & 0xFFU] ^ (crc >> 8);
  }
  return ~crc;
}

// Most significant byte first, as PNG wants its numbers: 0x01020304 is stored as 1, 2, 3, 4.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

void putChunk(std::vector<std::uint8_t>& out, const char* type,
              const std::vector<std::uint8_t>& body) {
  putU32(out, static_cast<std::uint32_t>(body.size()));
  // Taken after the length field, because the checksum covers the type and the body but not the
  // length.
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  putU32(out, crc32(out.data() + start, out.size() - start));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<std::uint8_t> storedZlib(const std::vector<std::uint8_t>& raw) {
  std::vector<std::uint8_t> out = {0x78, 0x01};
  constexpr std::size_t kMaxBlock = 65535;
  std::size_t offset = 0;
  // Runs at least once, so empty input still gets the final block that ends a deflate stream.
  // 70000 bytes make blocks of 65535 and 4465.
  do {
    const std::size_t length = std::min(kMaxBlock, raw.size() - offset);
    const bool last = offset + length == raw.size();
    out.push_back(last ? 1 : 0);
    // The length goes low byte first, unlike the rest of the file, and is followed by its
    // complement: 300 is written as 2C 01 D3 FE.
    out.push_back(static_cast<std::uint8_t>(length));
    out.push_back(static_cast<std::uint8_t>(length >> 8));
    out.push_back(static_cast<std::uint8_t>(~length));
    out.push_back(static_cast<std::uint8_t>(~length >> 8));
    out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(offset),
               raw.begin() + static_cast<std::ptrdiff_t>(offset + length));
    offset += length;
  } while (offset < raw.size());
  // Adler-32 over the raw bytes, without the block headers. A single byte of 1 gives a = 2 and b =
  // 2, stored as 0x00020002.
  std::uint32_t a = 1;
  std::uint32_t b = 0;
  for (std::uint8_t byte : raw) {
    a = (a + byte) % 65521U;
    b = (b + a) % 65521U;
  }
  putU32(out, (b << 16) | a);
  return out;
}

} // namespace

void writePng(const std::string& path, const Image& image, bool dither) {
  // RGBA with stored deflate blocks and no row filters: the renderer decodes every image to RGBA
  // at start-up, and inflating, unfiltering and expanding to four channels were most of that
  // time. The decoded texels are the same as from a compressed grey or RGB file.
  const std::vector<std::uint8_t> bytes = image.toBytes(dither);
  const int channels = image.channels();
  const auto rowBytes = static_cast<std::size_t>(image.width()) * 4;
  std::vector<std::uint8_t> raw;
  // Four bytes per texel plus the filter byte that starts each row.
  raw.reserve((rowBytes + 1) * static_cast<std::size_t>(image.height()));
  constexpr std::uint8_t kOpaque = 255;
  std::size_t next = 0;
  for (int y = 0; y < image.height(); ++y) {
    raw.push_back(0); // filter: none
    for (int x = 0; x < image.width(); ++x) {
      const std::uint8_t* texel = bytes.data() + next;
      next += static_cast<std::size_t>(channels);
      if (channels >= 3) {
        raw.insert(raw.end(), {texel[0], texel[1], texel[2], channels == 4 ? texel[3] : kOpaque});
      } else {
        // One- and two-channel images repeat the grey value in red, green and blue; a second
        // channel becomes alpha.
        raw.insert(raw.end(), {texel[0], texel[0], texel[0], channels == 2 ? texel[1] : kOpaque});
      }
    }
  }
  std::vector<std::uint8_t> header;
  putU32(header, static_cast<std::uint32_t>(image.width()));
  putU32(header, static_cast<std::uint32_t>(image.height()));
  header.insert(header.end(), {8, 6, 0, 0, 0}); // 8 bits, RGBA

  std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  putChunk(png, "IHDR", header);
  // Chunks of 32 KiB: the decoder gathers one huge chunk markedly slower than many small ones.
  const std::vector<std::uint8_t> stream = storedZlib(raw);
  constexpr std::size_t kChunk = 32768;
  // The cuts need not fall on deflate block borders, since a decoder joins the IDAT bodies into
  // one stream.
  for (std::size_t offset = 0; offset < stream.size(); offset += kChunk) {
    const auto begin = stream.begin() + static_cast<std::ptrdiff_t>(offset);
    putChunk(
        png, "IDAT",
        {begin, begin + static_cast<std::ptrdiff_t>(std::min(kChunk, stream.size() - offset))});
  }
  putChunk(png, "IEND", {});
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // A file that could not be opened fails the write too, so this one test covers both cases.
  if (!file) {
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

// The helper takes the odd rows and the caller the even ones. fn therefore runs on two threads at
// once and must write only what belongs to its row. It must not throw either: an exception leaving
// the helper thread ends the program.
void forEachRow(int rows, const std::function<void(int)>& fn) {
  std::thread helper([&] {
    for (int r = 1; r < rows; r += 2) {
      fn(r);
    }
  });
  for (int r = 0; r < rows; r += 2) {
    fn(r);
  }
  // The helper uses fn and rows by reference, so it has to finish before this function returns.
  helper.join();
}

float srgbFromLinear(float v) {
  v = glm::clamp(v, 0.0f, 1.0f);
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

float linearFromSrgb(float v) {
  // The limit is the encoder's limit carried over, 0.0031308 * 12.92 = 0.04045, so both directions
  // switch formula at the same point. Unlike the encoder, this does not clamp.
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
    // Wraps at the edges so that the map tiles without a seam. Adding size first makes -1 become
    // size - 1; it covers steps of up to one size below zero.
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
      // Moves the components from -1..1 into 0..1, so flat ground is stored as (0.5, 0.5, 1). A
      // slope of 0.5 at strength 2 gives the normal (-0.707, 0, 0.707), stored as about (0.146,
      // 0.5, 0.854).
      out.setRgb(x, y, n * 0.5f + 0.5f);
    }
  });
  return out;
}

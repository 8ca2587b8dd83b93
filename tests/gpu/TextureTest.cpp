/*
 * Turns small image files written to a scratch directory into Vulkan textures and checks the
 * result by reading texels back from the GPU. Most tests follow one path: write an image, create a
 * Texture2D from it, inspect its handles and mip levels, then destroy it by hand. Failure tests
 * compare the exception text and check that no image handle remains. The texture cache is a
 * singleton shared by all tests, so it needs a context before its first use and is emptied after
 * each test. The last test skips files and drives the context's layout transitions directly.
 */
#include "resources/Texture.h"
#include "resources/TextureCache.h"
#include "tests/gpu/GpuTest.h"
#include "tests/gpu/ResourceReadback.h"
#include "vulkan/CreateInfos.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

class TextureTest : public GpuTest {
protected:
  // The order matters: cached textures are destroyed while the cache still has its context, the
  // pointer is cleared next, and only then does the base fixture tear down. It also runs after
  // tests that never touched the cache, so destroyAll has to cope with an empty one.
  void TearDown() override {
    TextureCache::instance().destroyAll();
    TextureCache::instance().context = nullptr;
    GpuTest::TearDown();
  }

  // Loads path as a texture and returns it created; the caller destroys it.
  Texture2D load(const std::string& path, bool srgb) {
    Texture2D texture(&context(), path);
    texture.create(srgb);
    return texture;
  }
};

// Turns a thrown exception into its text so that a test can compare it like any other value. If
// the action succeeds, the marker text matches no expected message and the comparison fails
// readably. Exceptions not derived from std::exception pass through.
std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& error) {
    return error.what();
  }
  return "(nothing thrown)";
}

// Compares a whole image with one repeated pixel: byte i is held against rgba[i % 4], so byte 6 is
// the blue of the second texel. The rgba argument therefore needs four entries. A failed ASSERT
// leaves this helper only, and the calling test goes on.
void expectTexelsNear(const std::vector<uint8_t>& texels, const std::vector<uint8_t>& rgba,
                      int tolerance) {
  ASSERT_EQ(texels.size() % 4, 0u);
  for (size_t i = 0; i < texels.size(); ++i) {
    ASSERT_NEAR(texels[i], rgba[i % 4], tolerance) << "byte " << i;
  }
}

// One image file to write and the length of the mip chain it must get. The channel count is that
// of the file, not of the texture. The chain halves the longer side down to 1, so 300 gives 9
// levels (300, 150, 75, 37, 18, 9, 4, 2, 1).
struct FixtureCase {
  const char* file;
  int width;
  int height;
  int channels;
  uint32_t mipLevels;
};

// Solid-colour files of every kind: each level read back must hold the colour expanded to RGBA,
// which shows that every level of the chain was written and that files with fewer channels are
// uploaded as four.
TEST_F(TextureTest, EveryMipLevelOfASolidImageHoldsItsColourAsRgba) {
  const FixtureCase cases[] = {
      {"single.png", 1, 1, 4, 1}, {"wide.png", 512, 256, 1, 10}, {"odd.jpg", 300, 300, 3, 9},
      {"grey.jpg", 64, 16, 1, 7}, {"tall.png", 3, 40, 3, 6},     {"rgba.png", 16, 16, 4, 5},
  };
  // Four different values, so that swapped channels show, with an alpha other than 255, so that a
  // dropped alpha shows in the four-channel file.
  const std::vector<uint8_t> colour = {200, 90, 30, 140};
  const std::string dir = scratchDir();
  for (const FixtureCase& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir + "/" + c.file;
    writeImage(path, c.width, c.height, c.channels,
               solidTexels(c.width, c.height, c.channels, colour));
    // A four-channel file keeps the colour as it is. One channel is repeated into red, green and
    // blue, giving {200, 200, 200, 255}, and three channels gain an opaque alpha, giving {200, 90,
    // 30, 255}.
    std::vector<uint8_t> expected = colour;
    if (c.channels == 1) {
      expected = {colour[0], colour[0], colour[0], 255};
    } else if (c.channels == 3) {
      expected[3] = 255;
    }
    // JPEG is lossy, so its texels may be off by a few steps. PNG is lossless and averaging equal
    // texels changes nothing, so those must match exactly at every level.
    const int tolerance = std::filesystem::path(path).extension() == ".jpg" ? 3 : 0;

    Texture2D texture = load(path, false);
    EXPECT_EQ(texture.mipLevels, c.mipLevels);
    EXPECT_NE(texture.sampler, VK_NULL_HANDLE);
    const VkDescriptorImageInfo info = texture.descriptorInfo();
    EXPECT_EQ(info.sampler, texture.sampler);
    EXPECT_EQ(info.imageView, texture.imageView);
    EXPECT_EQ(info.imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    for (uint32_t level = 0; level < texture.mipLevels; ++level) {
      SCOPED_TRACE("level " + std::to_string(level));
      // Each level halves the size, rounding down, but no side drops below 1. The 3x40 image is
      // 1x10 at level 2, where 3 >> 2 alone would give 0.
      const uint32_t width = std::max(1u, static_cast<uint32_t>(c.width) >> level);
      const uint32_t height = std::max(1u, static_cast<uint32_t>(c.height) >> level);
      expectTexelsNear(readImageLevel(context(), texture.image, level, width, height), expected,
                       tolerance);
    }
    texture.destroy();
  }
}

// A 2x2 black-and-white checker blits to one grey texel: linear filtering averages the texels,
// in linear space for sRGB images (0.5 encodes to 188) and as stored for UNORM ones.
TEST_F(TextureTest, MipChainIsLinearlyFilteredInTheTextureFormat) {
  struct Case {
    bool srgb;
    int grey;
  };
  // The plain average of 0, 255, 255 and 0 is 127.5, which may round either way. The tolerance of
  // 1 below allows for that.
  const Case cases[] = {{false, 128}, {true, 188}};
  const std::string path = scratchDir() + "/checker.png";
  writeImage(path, 2, 2, 1, {0, 255, 255, 0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.srgb ? "sRGB" : "UNORM");
    Texture2D texture = load(path, c.srgb);
    // Level 1 is read further down, so the test must stop here if the image has no such level.
    ASSERT_EQ(texture.mipLevels, 2u);
    // The base level must hold the file's bytes unchanged in both formats: an sRGB format alters
    // how texels are interpreted when sampled or blitted, not what a buffer copy stores.
    const std::vector<uint8_t> level0 = readImageLevel(context(), texture.image, 0, 2, 2);
    EXPECT_EQ(level0, (std::vector<uint8_t>{0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 255, 255, 0,
                                            0, 0, 255}));
    expectTexelsNear(readImageLevel(context(), texture.image, 1, 1, 1),
                     {static_cast<uint8_t>(c.grey), static_cast<uint8_t>(c.grey),
                      static_cast<uint8_t>(c.grey), 255},
                     1);
    texture.destroy();
  }
}

// The two outputs carry different forms of the path: standard output gets the absolute one, quoted
// and escaped, while the exception repeats the argument untouched. The cases are a file that does
// not exist, one whose name needs escaping, and one that exists but cannot be decoded.
TEST_F(TextureTest, UnreadableFilePrintsQuotedAbsolutePathAndFailsWithThePathAsPassed) {
  struct Case {
    const char* path;
    const char* printedName;
  };
  const Case cases[] = {
      {"missing.png", "missing.png"},
      {"sub/we\"ird\\name.jpg", "sub/we\\\"ird\\\\name.jpg"},
      {"not-an-image.png", "not-an-image.png"},
  };
  // Symbolic links are resolved here because the current directory is reported without them;
  // otherwise the expected absolute path could differ from the printed one.
  const std::filesystem::path dir = std::filesystem::canonical(scratchDir());
  writeImage((dir / "real.png").string(), 1, 1, 1, {0});
  std::filesystem::copy_file(dir / "real.png", dir / "not-an-image.png");
  // Ten bytes keep the eight-byte PNG signature but cut the header that follows, so the file looks
  // like a PNG and still fails to decode.
  std::filesystem::resize_file(dir / "not-an-image.png", 10);
  WorkingDirectory cwd(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    Texture2D texture(&context(), c.path);
    testing::internal::CaptureStdout();
    // messageOf swallows the exception, so the capture started above is ended on the next line
    // whether or not create throws.
    const std::string message = messageOf([&] { texture.create(true); });
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(message, std::string("Failed to load texture image: ") + c.path);
    const std::string quoted = '"' + (dir / c.printedName).string() + "\"\n";
    EXPECT_EQ(printed, quoted);
    // A failed create leaves the handle null, and destroying such a texture must still work.
    EXPECT_EQ(texture.image, VK_NULL_HANDLE);
    texture.destroy();
  }
}

TEST_F(TextureTest, ImagesLargerThanTheLimitAreRejectedBeforeUpload) {
  struct Case {
    const char* file;
    int width;
    int height;
    bool accepted;
  };
  // The device's own limit: 16384 on the software driver, 4096 on the least conformant device.
  const int limit =
      static_cast<int>(context().selectedPhysicalDevice().properties.limits.maxImageDimension2D);
  // Each dimension is pushed one texel past the limit by itself. The other side stays 1, which
  // keeps even the largest file small.
  const Case cases[] = {
      {"limit.png", limit, 1, true},
      {"too-wide.png", limit + 1, 1, false},
      {"too-tall.png", 1, limit + 1, false},
  };
  const std::string dir = scratchDir();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = dir + "/" + c.file;
    writeImage(path, c.width, c.height, 1, solidTexels(c.width, c.height, 1, {77}));
    Texture2D texture(&context(), path);
    if (c.accepted) {
      texture.create(false);
      // The full chain from the limit down to 1 is expected: bit_width(16384) is 15 levels,
      // bit_width(4096) is 13.
      EXPECT_EQ(texture.mipLevels,
                static_cast<uint32_t>(std::bit_width(static_cast<unsigned>(limit))));
    } else {
      const std::string message = messageOf([&] { texture.create(false); });
      EXPECT_NE(message.find("too large"), std::string::npos) << message;
      EXPECT_NE(message.find(path), std::string::npos) << message;
      EXPECT_EQ(texture.image, VK_NULL_HANDLE);
    }
    texture.destroy();
  }
}

TEST_F(TextureTest, CacheSharesTexturesByPathAndKeepsTheFirstFormat) {
  const std::string dir = scratchDir();
  const std::string checker = dir + "/checker.png";
  const std::string other = dir + "/other.png";
  writeImage(checker, 2, 2, 1, {0, 255, 255, 0});
  writeImage(other, 2, 2, 1, {0, 255, 255, 0});
  TextureCache& cache = TextureCache::instance();
  // Textures made by the cache are created on this context, so it has to be set before the first
  // get.
  cache.context = &context();

  const auto first = cache.get(checker, false);
  const auto again = cache.get(checker, true);
  const auto different = cache.get(other, true);
  EXPECT_EQ(first, again);
  EXPECT_NE(first, different);
  EXPECT_EQ(cache.textures.size(), 2u);
  // Still the data format of the first request: the checker averages to 128, not sRGB's 188.
  expectTexelsNear(readImageLevel(context(), again->image, 1, 1, 1), {128, 128, 128, 255}, 1);
  // The second file has the same texels but was first requested as sRGB, so its 188 shows that the
  // flag does reach a new entry.
  expectTexelsNear(readImageLevel(context(), different->image, 1, 1, 1), {188, 188, 188, 255}, 1);

  // The capture only keeps the path printed by the failed load out of the test log.
  testing::internal::CaptureStdout();
  const std::string message = messageOf([&] { cache.get(dir + "/missing.png", false); });
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(message, "Failed to load texture image: " + dir + "/missing.png");
  // A failed load must not leave an entry, or a later get of that path would find a texture
  // without an image.
  EXPECT_EQ(cache.textures.count(dir + "/missing.png"), 0u);

  cache.destroyAll();
  EXPECT_TRUE(cache.textures.empty());
  // The test still refers to the texture here; its null image shows that destroyAll releases the
  // GPU objects even so. Calling it again on the emptied cache must do nothing.
  EXPECT_EQ(first->image, VK_NULL_HANDLE);
  cache.destroyAll();
}

TEST_F(TextureTest, LayoutTransitionsAcceptOnlyTheThreeUploadPairs) {
  // A colour image walks the two colour pairs; the layer checks the old layouts match.
  const VkImageCreateInfo colourInfo =
      makeImageInfo(VK_FORMAT_R8G8B8A8_UNORM, {4, 4},
                    VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 3, 2);
  VkImage colour = VK_NULL_HANDLE;
  VkDeviceMemory colourMemory = VK_NULL_HANDLE;
  createImageWithMemory(context(), colourInfo, colour, colourMemory, "colour image");
  context().transitionImageLayout(colour, colourInfo.format, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 2, 3);
  // The old layout named here is the one the previous call left behind, so these two transitions
  // cannot be swapped.
  context().transitionImageLayout(colour, colourInfo.format, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                                  VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, 2, 3);

  // Depth formats: the layer reports a barrier whose aspects do not cover depth and stencil.
  const VkFormat depthFormats[] = {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT_S8_UINT,
                                   VK_FORMAT_D24_UNORM_S8_UINT};
  for (VkFormat format : depthFormats) {
    SCOPED_TRACE(format);
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(context().selectedPhysicalDevice().handle, format,
                                        &properties);
    // Vulkan obliges a device to support only one of the two combined depth-stencil formats as an
    // attachment, so an unsupported one is skipped rather than counted as a failure.
    if ((properties.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) == 0) {
      continue;
    }
    VkImageCreateInfo depthInfo = colourInfo;
    depthInfo.format = format;
    depthInfo.mipLevels = 1;
    depthInfo.arrayLayers = 1;
    depthInfo.usage = VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    VkImage depth = VK_NULL_HANDLE;
    VkDeviceMemory depthMemory = VK_NULL_HANDLE;
    createImageWithMemory(context(), depthInfo, depth, depthMemory, "depth image");
    // The aspects depend on the format: D32_SFLOAT has depth only, while the other two need depth
    // and stencil in the same barrier.
    context().transitionImageLayout(depth, format, VK_IMAGE_LAYOUT_UNDEFINED,
                                    VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, 1, 1);
    vkDestroyImage(context().device, depth, nullptr);
    vkFreeMemory(context().device, depthMemory, nullptr);
  }

  struct Pair {
    VkImageLayout from;
    VkImageLayout to;
  };
  // The reverse of an accepted pair, a shortcut past the upload, and two layouts that are each
  // accepted but not together.
  const Pair rejected[] = {
      {VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL},
      {VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL},
      {VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL},
  };
  for (const Pair& pair : rejected) {
    SCOPED_TRACE(std::to_string(pair.from) + " -> " + std::to_string(pair.to));
    // The exception type is part of what is checked, so messageOf, which accepts any
    // std::exception, would not do here.
    try {
      context().transitionImageLayout(colour, colourInfo.format, pair.from, pair.to, 2, 3);
      ADD_FAILURE() << "transition accepted";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), "unsupported layout transition!");
    }
  }

  vkDestroyImage(context().device, colour, nullptr);
  vkFreeMemory(context().device, colourMemory, nullptr);
}

} // namespace

// Reading texture image files: the texels must be exactly what stb_image decodes, and files that
// are not regular, not images or too large must give no texels without being decoded.
#include "resources/ImageFile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <stb_image.h>

namespace {

const std::string kHostile = std::string(SOLVENNE_TESTDATA_DIR) + "/hostile/";
// A complete 16x16 PNG (under a JPEG name; images are decoded by their content).
const std::string kImage = kHostile + "png-named.jpg";

std::string scratchDirectory() {
  const std::string directory =
      ::testing::TempDir() + "solvenne_image_file_" + std::to_string(::getpid()) + "/";
  std::filesystem::create_directories(directory);
  return directory;
}

// What the texture decodes when it reads the file itself; empty when stb cannot decode it.
std::vector<unsigned char> decodedDirectly(const std::string& path, int* width, int* height) {
  int channels = 0;
  std::unique_ptr<stbi_uc, void (*)(void*)> texels(
      stbi_load(path.c_str(), width, height, &channels, STBI_rgb_alpha), stbi_image_free);
  if (!texels) {
    return {};
  }
  return {texels.get(), texels.get() + static_cast<size_t>(*width) * *height * 4};
}

void expectSameAsDirect(const DecodedImage& image, const std::string& path) {
  int width = 0;
  int height = 0;
  const std::vector<unsigned char> expected = decodedDirectly(path, &width, &height);
  ASSERT_FALSE(expected.empty()) << path;
  ASSERT_EQ(image.width, static_cast<uint32_t>(width)) << path;
  ASSERT_EQ(image.height, static_cast<uint32_t>(height)) << path;
  ASSERT_TRUE(image.texels) << path;
  EXPECT_EQ(std::memcmp(image.texels.get(), expected.data(), expected.size()), 0) << path;
}

TEST(ImageFile, DecodesWhatStbDecodesAndNothingFromFilesItMustNotRead) {
  const std::string directory = scratchDirectory() + "a-directory.png";
  std::filesystem::create_directories(directory);
  const std::string pipe = scratchDirectory() + "a-pipe.png";
  ::unlink(pipe.c_str());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  struct DecodeCase {
    std::string path;
    bool decoded;
  };
  const std::vector<DecodeCase> cases = {
      {kImage, true},
      {kHostile + "truncated.png", false},
      {kHostile + "truncated.jpg", false},
      {kHostile + "header-only.png", false},
      {kHostile + "empty.png", false},
      {kHostile + "text.png", false},
      {kHostile + "zero-width.png", false},
      // Over the texture limit: refused from the header, before any decoding.
      {kHostile + "large-dimensions.png", false},
      {kHostile + "huge-dimensions.png", false},
      {kHostile + "huge-dimensions.jpg", false},
      {kHostile + "missing.png", false},
      // Not regular files: a pipe would block the reader, so neither is opened.
      {directory, false},
      {pipe, false},
  };
  for (const DecodeCase& c : cases) {
    const DecodedImage image = decodeImageFile(c.path);
    if (c.decoded) {
      expectSameAsDirect(image, c.path);
    } else {
      EXPECT_FALSE(image.texels) << c.path;
    }
  }
  ::unlink(pipe.c_str());
}

} // namespace

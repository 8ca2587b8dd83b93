// The background image decoding of the start-up: what it hands out must be exactly what the
// texture would have decoded itself, and whatever it cannot decode it leaves to the texture.
#include "resources/ImagePrefetch.h"
#include "renderer/Scene.h"
#include "resources/Skybox.h"
#include "resources/Terrain.h"
#include "resources/Texture.h"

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
      ::testing::TempDir() + "solvenne_prefetch_" + std::to_string(::getpid()) + "/";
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
  ASSERT_EQ(image.width, width) << path;
  ASSERT_EQ(image.height, height) << path;
  ASSERT_TRUE(image.texels) << path;
  EXPECT_EQ(std::memcmp(image.texels.get(), expected.data(), expected.size()), 0) << path;
}

TEST(ImagePrefetch, HandsOutWhatTheTextureWouldDecodeOnceAndLeavesFailuresToIt) {
  const std::string directory = scratchDirectory() + "a-directory.png";
  std::filesystem::create_directories(directory);
  const std::string pipe = scratchDirectory() + "a-pipe.png";
  ::unlink(pipe.c_str());
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

  struct PrefetchCase {
    std::string path;
    bool decoded;
  };
  const std::vector<PrefetchCase> cases = {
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
      // Not regular files: a pipe would block the worker, so neither is opened.
      {directory, false},
      {pipe, false},
  };
  std::vector<std::string> paths;
  for (const PrefetchCase& c : cases) {
    paths.push_back(c.path);
  }
  ImagePrefetch prefetch;
  prefetch.add(paths);
  for (const PrefetchCase& c : cases) {
    std::optional<DecodedImage> image = prefetch.take(c.path);
    if (c.decoded) {
      ASSERT_TRUE(image.has_value()) << c.path;
      expectSameAsDirect(*image, c.path);
    } else {
      EXPECT_FALSE(image.has_value()) << c.path;
    }
    EXPECT_FALSE(prefetch.take(c.path).has_value()) << c.path << ": handed out twice";
  }
  EXPECT_FALSE(prefetch.take(kHostile + "never-queued.png").has_value());
  ::unlink(pipe.c_str());
}

TEST(ImagePrefetch, TakingInAnyOrderNeverWaitsForeverAndEveryImageIsRight) {
  // More files than may wait decoded, taken last first: the worker pauses with its waiting
  // images untaken, so the later ones are decoded by the taker instead of waited for.
  const std::string directory = scratchDirectory();
  std::vector<std::string> paths;
  for (size_t i = 0; i < 3 * ImagePrefetch::kMaxWaiting; ++i) {
    paths.push_back(directory + "copy-" + std::to_string(i) + ".png");
    std::filesystem::copy_file(kImage, paths.back(),
                               std::filesystem::copy_options::overwrite_existing);
  }
  ImagePrefetch prefetch;
  prefetch.add(paths);
  prefetch.add(paths); // queued once only
  for (auto path = paths.rbegin(); path != paths.rend(); ++path) {
    std::optional<DecodedImage> image = prefetch.take(*path);
    ASSERT_TRUE(image.has_value()) << *path;
    expectSameAsDirect(*image, *path);
    EXPECT_FALSE(prefetch.take(*path).has_value()) << *path << ": handed out twice";
  }
}

TEST(ImagePrefetch, FinishDropsEverythingAndALaterAddStartsAgain) {
  ImagePrefetch prefetch;
  prefetch.add({kImage});
  prefetch.finish();
  EXPECT_FALSE(prefetch.take(kImage).has_value());
  prefetch.finish(); // a second finish is harmless

  prefetch.add({kImage});
  std::optional<DecodedImage> image = prefetch.take(kImage);
  ASSERT_TRUE(image.has_value());
  expectSameAsDirect(*image, kImage);
}

TEST(ImagePrefetch, StartupFilesAreTheTerrainTheSkyAndTheSceneTextures) {
  std::vector<std::string> fixed = kTerrainImageFiles;
  for (const std::string& face : kCubeFaceNames) {
    fixed.push_back(kSkyboxDirectory + face);
  }
  struct SceneCase {
    const char* name;
    const char* sceneFile; // nullptr: no file
    std::vector<std::string> sceneImages;
  };
  const std::vector<SceneCase> cases = {
      {"two entries",
       R"([{"obj_file": "a.obj", "textures": ["a_albedo.png", "unused.png", "a_normal.png"]},
           {"obj_file": "b.obj", "textures": ["b_albedo.png", "unused.png", "b_normal.png"]}])",
       {"a_albedo.png", "a_normal.png", "b_albedo.png", "b_normal.png"}},
      {"no scene file", nullptr, {}},
      {"unreadable scene file", "[{\"obj_file\": ", {}},
      {"entry without textures", R"([{"obj_file": "a.obj"}])", {}},
  };
  for (const SceneCase& c : cases) {
    const std::string directory = scratchDirectory() + "scene-" + c.name + "/";
    std::filesystem::create_directories(directory);
    if (c.sceneFile != nullptr) {
      std::ofstream(directory + "scene.json") << c.sceneFile;
    }
    std::vector<std::string> expected = fixed;
    for (const std::string& image : c.sceneImages) {
      expected.push_back(directory + image);
    }
    EXPECT_EQ(startupImageFiles(directory), expected) << c.name;
  }
}

} // namespace

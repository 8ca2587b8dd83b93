/*
 * Builds cube maps from six small single-colour image files and checks what a shader samples along
 * each axis, and how faulty sets of faces are refused. writeFaces puts the files into a scratch
 * directory, Cubemap loads them from there, and sampleImage runs a compiled compute shader whose
 * floats are compared with kFaceColours. The index of a face is the same in the colour table, the
 * file table and the cube's layers, so these orders must change together.
 */
#include "resources/Cubemap.h"
#include "tests/gpu/GpuTest.h"
#include "tests/gpu/ResourceReadback.h"
#include "tests/gpu/SampleImage.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Face colours in file order nx, px, ny, py, nz, pz.
const std::array<std::array<uint8_t, 3>, 6> kFaceColours = {{
    {255, 0, 0},
    {0, 255, 0},
    {0, 0, 255},
    {255, 255, 0},
    {0, 255, 255},
    {40, 80, 120},
}};

// The index is the face number that oddFace refers to: 3 is py.png and 5 is pz.png.
const std::array<const char*, 6> kFaceFiles = {"nx.png", "px.png", "ny.png",
                                               "py.png", "nz.png", "pz.png"};

class CubemapTest : public GpuTest {
protected:
  // Writes the six faces into dir, each width x height of its colour, except face oddFace
  // which is oddSize x oddSize.
  static void writeFaces(const std::filesystem::path& dir, int width, int height, int oddFace = -1,
                         int oddSize = 0) {
    std::filesystem::create_directories(dir);
    for (int i = 0; i < 6; ++i) {
      const int w = i == oddFace ? oddSize : width;
      const int h = i == oddFace ? oddSize : height;
      const auto& c = kFaceColours[i];
      writeImage((dir / kFaceFiles[i]).string(), w, h, 3, solidTexels(w, h, 3, {c[0], c[1], c[2]}));
    }
  }
};

// The sRGB decoding curve for a channel in 0 to 1, as the sampler applies it. For example, 40 /
// 255 = 0.157 decodes to about 0.021.
float srgbToLinear(float c) {
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Layer i holds face file i, so +X samples "nx.png" and -Z samples "pz.png".
TEST_F(CubemapTest, EachAxisSamplesTheFaceFileOfItsLayer) {
  // scratchDir empties the directory on each call, so the path is taken once and kept.
  const std::filesystem::path dir = scratchDir();
  writeFaces(dir / "faces", 4, 4);
  const std::string spirv = compileTestShader("cube_sample.comp", dir.string());
  for (bool srgb : {false, true}) {
    SCOPED_TRACE(srgb ? "sRGB" : "UNORM");
    // The slash at the end is needed because the directory serves as a prefix for the file names.
    Cubemap cube(&context(), (dir / "faces").string() + "/");
    cube.create(srgb);
    EXPECT_EQ(cube.mipLevels, 1u);
    const std::vector<float> colours = sampleImage(context(), cube.descriptorInfo(), spirv, 6 * 4);
    for (size_t layer = 0; layer < 6; ++layer) {
      SCOPED_TRACE(kFaceFiles[layer]);
      for (size_t channel = 0; channel < 3; ++channel) {
        const float stored = kFaceColours[layer][channel] / 255.0f;
        // Channels of 0 and 255 are equal in both encodings, so only the last face, 40, 80, 120,
        // tells sRGB from UNORM.
        EXPECT_NEAR(colours[layer * 4 + channel], srgb ? srgbToLinear(stored) : stored, 0.01f);
      }
      // The files have three channels, so the alpha of one is filled in on loading.
      EXPECT_NEAR(colours[layer * 4 + 3], 1.0f, 0.001f);
    }
    cube.destroy();
  }
}

TEST_F(CubemapTest, BadFaceSetsFailNamingTheAbsolutePathOfTheFace) {
  struct Case {
    const char* name; // also the relative face directory
    int width;
    int height;
    int oddFace;
    int oddSize;
    bool removePy;
    std::string expectedPrefix; // followed by the face's absolute path
    std::string expectedSuffix;
    bool printsPath;
  };
  const Case cases[] = {
      {"missing-py", 4, 4, -1, 0, true, "Failed to load texture image: ", "py.png", true},
      {"smaller-py", 4, 4, 3, 2, false,
       "Cube map face sizes differ: ", "py.png is 2x2, expected 4x4", false},
      {"larger-pz", 4, 4, 5, 8, false,
       "Cube map face sizes differ: ", "pz.png is 8x8, expected 4x4", false},
      {"not-square", 4, 2, -1, 0, false, "Cube map face is not square: ", "nx.png is 4x2", false},
  };
  // Resolved of symbolic links, so that it equals the absolute path reported for a face given
  // relative to the working directory.
  const std::filesystem::path root = std::filesystem::canonical(scratchDir());
  WorkingDirectory cwd(root);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string relative = c.name;
    writeFaces(root / relative, c.width, c.height, c.oddFace, c.oddSize);
    if (c.removePy) {
      std::filesystem::remove(root / relative / "py.png");
    }
    Cubemap cube(&context(), relative + "/");
    testing::internal::CaptureStdout();
    std::string message;
    try {
      cube.create(true);
    } catch (const std::runtime_error& error) {
      message = error.what();
    }
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string facePath = (root / relative).string() + "/";
    // If create does not throw, message is still empty and this comparison fails.
    EXPECT_EQ(message, c.expectedPrefix + facePath + c.expectedSuffix);
    if (c.printsPath) {
      EXPECT_EQ(printed, "\"" + facePath + c.expectedSuffix + "\"\n");
    } else {
      EXPECT_EQ(printed, "");
    }
    // A refused set must leave no image behind, and destroy has to cope with that state.
    EXPECT_EQ(cube.image, VK_NULL_HANDLE);
    cube.destroy();
  }
}

} // namespace

#include "platform/RenderDocCapture.h"
#include "renderer/CaptureSettings.h"
#include "renderer/FrameCapture.h"
#include "renderer/SkippedPasses.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

TEST(CaptureSettings, FramesAreSortedWithoutRepeatsAndKeysKeepTheirOrderWithinAFrame) {
  const CaptureSettings settings = parseCaptureSettings(" 90,1 ,30,30", "out", "40:F3,5:f1,40:F5");
  EXPECT_EQ(settings.frames, (std::vector<uint32_t>{1, 30, 90}));
  EXPECT_EQ(settings.lastFrame(), 90u);
  EXPECT_TRUE(settings.captures(30));
  EXPECT_FALSE(settings.captures(31));
  ASSERT_EQ(settings.keys.size(), 3u);
  EXPECT_EQ(settings.keys[0].frame, 5u);
  EXPECT_EQ(settings.keys[0].key, GLFW_KEY_F1);
  EXPECT_EQ(settings.keys[1].key, GLFW_KEY_F3);
  EXPECT_EQ(settings.keys[2].key, GLFW_KEY_F5);
  EXPECT_EQ(settings.pathFor(30), "out/frame-000030.png");
}

TEST(CaptureSettings, NothingSetIsInactiveAndTheDirectoryDefaultsToTheWorkingDirectory) {
  const CaptureSettings off = parseCaptureSettings(nullptr, nullptr, nullptr);
  EXPECT_FALSE(off.active());
  EXPECT_FALSE(off.captures(1));
  EXPECT_EQ(parseCaptureSettings("7", nullptr, nullptr).pathFor(7), "./frame-000007.png");
  // A directory alone changes nothing.
  EXPECT_FALSE(parseCaptureSettings(nullptr, "/tmp", nullptr).active());
}

TEST(CaptureSettings, MalformedValuesNameTheSwitch) {
  struct Case {
    const char* frames;
    const char* directory;
    const char* keys;
    const char* variable;
  };
  const Case cases[] = {
      {"", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"0", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"-3", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"1,,2", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"1e3", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"10000000", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"99999999999999999999", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"12a", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"5", "", nullptr, "SOLVENNE_CAPTURE_DIR"},
      {"5", nullptr, "3:F7", "SOLVENNE_CAPTURE_KEYS"},
      {"5", nullptr, "3:Escape", "SOLVENNE_CAPTURE_KEYS"},
      {"5", nullptr, "F3", "SOLVENNE_CAPTURE_KEYS"},
      {"5", nullptr, "0:F3", "SOLVENNE_CAPTURE_KEYS"},
      {"5", nullptr, "3:F3,", "SOLVENNE_CAPTURE_KEYS"},
      {nullptr, nullptr, "3:F3", "SOLVENNE_CAPTURE_KEYS"},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.frames ? c.frames : "(unset)") + " / " +
                              (c.directory ? c.directory : "(unset)") + " / " +
                              (c.keys ? c.keys : "(unset)");
    try {
      parseCaptureSettings(c.frames, c.directory, c.keys);
      ADD_FAILURE() << label << " was accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.variable), std::string::npos)
          << label << ": " << error.what();
    }
  }
}

TEST(SkippedPasses, ListsSelectPassesAndUnknownNamesAreRejected) {
  const SkippedPasses none = parseSkippedPasses(nullptr);
  EXPECT_FALSE(none.compute || none.shadow || none.sky || none.objects || none.terrain ||
               none.particles);
  const SkippedPasses some = parseSkippedPasses("sky,terrain,particles");
  EXPECT_TRUE(some.sky && some.terrain && some.particles);
  EXPECT_FALSE(some.compute || some.shadow || some.objects);
  for (const char* bad : {"", "sky,", "Sky", "everything", "sky terrain"}) {
    EXPECT_THROW(parseSkippedPasses(bad), std::runtime_error) << bad;
  }
}

TEST(RenderDocSettings, FrameAndDirectoryAreReadAndMalformedValuesNameTheSwitch) {
  const RenderDocSettings off = parseRenderDocSettings(nullptr, nullptr);
  EXPECT_EQ(off.frame, 0u);
  EXPECT_EQ(off.directory, "captures");
  const RenderDocSettings set = parseRenderDocSettings("9999999", "/tmp/rdc");
  EXPECT_EQ(set.frame, 9999999u);
  EXPECT_EQ(RenderDocCapture(set).pathTemplate(), "/tmp/rdc/solvenne");

  struct Case {
    const char* frame;
    const char* directory;
    const char* variable;
  };
  const Case cases[] = {
      {"0", nullptr, "SOLVENNE_RENDERDOC_FRAME"},
      {"x", nullptr, "SOLVENNE_RENDERDOC_FRAME"},
      {"-1", nullptr, "SOLVENNE_RENDERDOC_FRAME"},
      {"", nullptr, "SOLVENNE_RENDERDOC_FRAME"},
      {" 3", nullptr, "SOLVENNE_RENDERDOC_FRAME"},
      {"3,4", nullptr, "SOLVENNE_RENDERDOC_FRAME"},
      {"10000000", nullptr, "SOLVENNE_RENDERDOC_FRAME"},
      {"99999999999999999999", nullptr, "SOLVENNE_RENDERDOC_FRAME"},
      {nullptr, "", "SOLVENNE_RENDERDOC_DIR"},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.frame ? c.frame : "(unset)") + " / " +
                              (c.directory ? c.directory : "(unset)");
    try {
      parseRenderDocSettings(c.frame, c.directory);
      ADD_FAILURE() << label << " was accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(c.variable), std::string::npos)
          << label << ": " << error.what();
    }
  }
}

// This process has no Vulkan instance, so the capture layer is never loaded into it.
TEST(RenderDocCapture, WithoutTheLayerOnlyAFrameSwitchGetsOneWarningAndFramesGoOn) {
  RenderDocCapture quiet;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  quiet.attach();
  quiet.beforeFrame(1);
  quiet.afterFrame(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(quiet.attached());

  RenderDocCapture asked(parseRenderDocSettings("2", nullptr));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  asked.attach();
  for (uint32_t frame = 1; frame <= 3; ++frame) {
    asked.beforeFrame(frame);
    asked.afterFrame(frame);
  }
  const std::string warning = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
  EXPECT_NE(warning.find("SOLVENNE_RENDERDOC_FRAME"), std::string::npos) << warning;
  EXPECT_NE(warning.find("ENABLE_VULKAN_RENDERDOC_CAPTURE=1"), std::string::npos) << warning;
  EXPECT_FALSE(asked.attached());
}

TEST(FrameCapturePixels, SwapchainFormatsBecomeRgb) {
  const uint8_t pixels[8] = {10, 20, 30, 255, 40, 50, 60, 255};
  EXPECT_EQ(swapchainPixelsToRgb(pixels, 2, 1, VK_FORMAT_B8G8R8A8_SRGB),
            (std::vector<uint8_t>{30, 20, 10, 60, 50, 40}));
  EXPECT_EQ(swapchainPixelsToRgb(pixels, 1, 2, VK_FORMAT_R8G8B8A8_UNORM),
            (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
  EXPECT_THROW(swapchainPixelsToRgb(pixels, 2, 1, VK_FORMAT_R16G16B16A16_SFLOAT),
               std::runtime_error);
}

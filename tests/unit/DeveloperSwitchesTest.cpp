/*
 * Tests for the developer switches: each parser gets literal text and must either yield the
 * expected settings or throw a std::runtime_error, in the malformed-value tables one whose message
 * contains the switch's name. A null argument stands for an unset switch. The large tests are
 * tables of cases run by a loop, with the input attached to each failure so that one bad row can
 * be told from the others. The Settings test goes through the single reader parseSettings with a
 * map as its environment, so the process's real variables are neither read by its lookup nor
 * changed. Further tests cover pixel conversion, quality presets, the RenderDoc object without its
 * layer, and the frame log; they rely on the temporary directory, the README, /proc and /bin/ls.
 */
#include "app/FrameLog.h"
#include "platform/CaptureSettings.h"
#include "platform/RenderDocCapture.h"
#include "platform/Settings.h"
#include "platform/SkippedPasses.h"
#include "platform/Subprocess.h"
#include "renderer/FrameCapture.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

// Ranges in failure messages as first-last.
void PrintTo(const FrameRange& range, std::ostream* out) {
  *out << range.first << "-" << range.last;
}

// The inputs are out of order on purpose and hold blanks around entries, a repeated 30 and a
// lower-case f1, which are accepted. Keys are ordered by frame alone: 5:f1 moves to the front,
// while F3 and F5, both on frame 40, stay as written, so the sort has to be stable.
TEST(CaptureSettings, FramesAreSortedWithoutRepeatsAndKeysKeepTheirOrderWithinAFrame) {
  const CaptureSettings settings = parseCaptureSettings(" 90,1 ,30,30", "out", "40:F3,5:f1,40:F5");
  // A single frame is stored as a range whose first and last are equal, so the two 30s end up as
  // one {30, 30}.
  EXPECT_EQ(settings.ranges, (std::vector<FrameRange>{{1, 1}, {30, 30}, {90, 90}}));
  EXPECT_EQ(settings.lastFrame(), 90u);
  EXPECT_TRUE(settings.captures(30));
  EXPECT_FALSE(settings.captures(31));
  // The size check is an ASSERT because the lines after it index the vector; going on with fewer
  // than three keys would read past its end.
  ASSERT_EQ(settings.keys.size(), 3u);
  EXPECT_EQ(settings.keys[0].frame, 5u);
  EXPECT_EQ(settings.keys[0].key, GLFW_KEY_F1);
  EXPECT_EQ(settings.keys[1].key, GLFW_KEY_F3);
  EXPECT_EQ(settings.keys[2].key, GLFW_KEY_F5);
  // The frame number is padded with zeros to six digits, so that names sort in frame order up to
  // 999999.
  EXPECT_EQ(settings.pathFor(30), "out/frame-000030.png");
}

// Frames and ranges in any order become ascending ranges, with overlapping and touching ones
// merged; captures() holds exactly for the frames inside them, at both ends of each.
TEST(CaptureSettings, RangesAreSortedAndMergedAndCaptureExactlyTheirFrames) {
  // One input with its merged ranges and a sample of frames. The skipped samples sit mainly just
  // outside a range's ends, where an off-by-one in captures() would show: for 10-20,15-30 they are
  // 9 and 31, while 21 must be captured although the first entry ends at 20.
  struct Case {
    const char* frames;
    std::vector<FrameRange> ranges;
    std::vector<uint32_t> captured;
    std::vector<uint32_t> skipped;
  };
  const Case cases[] = {
      {"1-1140", {{1, 1140}}, {1, 2, 570, 1140}, {1141, 9999999}},
      {"1,30-40,90", {{1, 1}, {30, 40}, {90, 90}}, {1, 30, 35, 40, 90}, {2, 29, 41, 89, 91}},
      {"90, 30 - 40 ,1", {{1, 1}, {30, 40}, {90, 90}}, {1, 30, 40, 90}, {29, 41}},
      {"7-7", {{7, 7}}, {7}, {6, 8}},
      // Overlapping, nested, touching and repeated ranges merge; a gap of one frame does not.
      {"10-20,15-30", {{10, 30}}, {10, 20, 21, 30}, {9, 31}},
      {"10-30,12-14", {{10, 30}}, {11, 15, 30}, {9, 31}},
      {"1-5,6-9,10", {{1, 10}}, {5, 6, 10}, {11}},
      {"4-8,4-8,6", {{4, 8}}, {4, 8}, {3, 9}},
      {"1-5,7-9", {{1, 5}, {7, 9}}, {5, 7}, {6, 10}},
      {"50-60,1-3,20", {{1, 3}, {20, 20}, {50, 60}}, {3, 20, 50, 60}, {4, 19, 21, 49, 61}},
      // The largest range is a single entry, not millions.
      {"1-9999999", {{1, 9999999}}, {1, 5000000, 9999999}, {0}},
      {"9999999,9999998-9999999", {{9999998, 9999999}}, {9999998, 9999999}, {9999997}},
  };
  // Two numbers that follow each other count as touching: in 1-5,6-9,10 frame 6 comes right after
  // 5 and 10 right after 9, which leaves {1, 10}. In 1-5,7-9 frame 6 is missing, so the ranges
  // stay apart.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    const CaptureSettings settings = parseCaptureSettings(c.frames, nullptr, nullptr);
    EXPECT_TRUE(settings.active());
    EXPECT_EQ(settings.ranges, c.ranges);
    // The ranges are ascending and disjoint, so the end of the final one is the last captured
    // frame. Each row needs at least one range, as back() on an empty vector is undefined.
    EXPECT_EQ(settings.lastFrame(), c.ranges.back().last);
    for (uint32_t frame : c.captured) {
      EXPECT_TRUE(settings.captures(frame)) << frame;
    }
    for (uint32_t frame : c.skipped) {
      EXPECT_FALSE(settings.captures(frame)) << frame;
    }
  }
  // The name uses the frame asked for, here 4 from the middle of 3-5, and not the start of the
  // range.
  EXPECT_EQ(parseCaptureSettings("3-5", nullptr, nullptr).pathFor(4), "./frame-000004.png");
}

// Three null arguments are a valid input and not an error: the result is inactive and captures
// nothing, so callers need no special case for a run without captures.
TEST(CaptureSettings, NothingSetIsInactiveAndTheDirectoryDefaultsToTheWorkingDirectory) {
  const CaptureSettings off = parseCaptureSettings(nullptr, nullptr, nullptr);
  EXPECT_FALSE(off.active());
  EXPECT_FALSE(off.captures(1));
  EXPECT_EQ(parseCaptureSettings("7", nullptr, nullptr).pathFor(7), "./frame-000007.png");
  // A directory alone changes nothing.
  EXPECT_FALSE(parseCaptureSettings(nullptr, "/tmp", nullptr).active());
}

// With fast-forward, every frame up to the last capture is drawn only when it is captured.
TEST(CaptureSettings, FastForwardSkipsDrawingExactlyTheFramesNotCaptured) {
  // The fourth argument is the fast-forward switch. With "0" no frame loses its drawing, which
  // serves as the control for the same frames with "1".
  const CaptureSettings normal = parseCaptureSettings("3,10-11", nullptr, nullptr, "0");
  const CaptureSettings fast = parseCaptureSettings("3,10-11", nullptr, nullptr, "1");
  // The loop ends at 11, the last captured frame. For 3,10-11 the fast settings skip 1, 2 and 4 to
  // 9, and draw 3, 10 and 11.
  for (uint32_t frame = 1; frame <= 11; ++frame) {
    EXPECT_FALSE(normal.skipsDrawing(frame)) << frame;
    EXPECT_EQ(fast.skipsDrawing(frame), frame != 3 && frame != 10 && frame != 11) << frame;
  }
}

TEST(CaptureSettings, MalformedValuesNameTheSwitch) {
  // One call with one thing wrong, and the switch that must be blamed for it. Keys, fast-forward
  // and format are refused when no frames are set, and then the message has to name the switch
  // that was given, not the frames switch that is absent.
  struct Case {
    const char* frames;
    const char* directory;
    const char* keys;
    const char* variable;
    // The defaults let the rows about frames, directory and keys leave out the last two members; a
    // row for the format has to give nullptr for fast-forward first, because members are filled in
    // order.
    const char* fastForward = nullptr;
    const char* format = nullptr;
  };
  // The limits are tried from both sides of the parser: 10000000 is one more than the largest
  // frame the range test accepts, and 99999999999999999999 does not fit into 64 bits, so a
  // conversion that wraps or overflows would be noticed. The same two values appear again as the
  // end of a range.
  const Case cases[] = {
      {"", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"0", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"-3", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"1,,2", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"1e3", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"10000000", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"99999999999999999999", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"12a", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"5-3", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"0-4", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"1-", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"-4", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"-", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"1-2-3", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"1--3", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"1-10000000", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"1-99999999999999999999", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"1,30-40,", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"1-x", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"1..5", nullptr, nullptr, "SOLVENNE_CAPTURE_FRAMES"},
      {"5", nullptr, "3-4:F3", "SOLVENNE_CAPTURE_KEYS"},
      {"5", "", nullptr, "SOLVENNE_CAPTURE_DIR"},
      {"5", nullptr, "3:F8", "SOLVENNE_CAPTURE_KEYS"},
      {"5", nullptr, "3:Escape", "SOLVENNE_CAPTURE_KEYS"},
      {"5", nullptr, "F3", "SOLVENNE_CAPTURE_KEYS"},
      {"5", nullptr, "0:F3", "SOLVENNE_CAPTURE_KEYS"},
      {"5", nullptr, "3:F3,", "SOLVENNE_CAPTURE_KEYS"},
      {nullptr, nullptr, "3:F3", "SOLVENNE_CAPTURE_KEYS"},
      {"5", nullptr, nullptr, "SOLVENNE_CAPTURE_FAST_FORWARD", "yes"},
      {"5", nullptr, nullptr, "SOLVENNE_CAPTURE_FAST_FORWARD", ""},
      {nullptr, nullptr, nullptr, "SOLVENNE_CAPTURE_FAST_FORWARD", "1"},
      {"5", nullptr, nullptr, "SOLVENNE_CAPTURE_FORMAT", nullptr, "PNG"},
      {"5", nullptr, nullptr, "SOLVENNE_CAPTURE_FORMAT", nullptr, "rgba"},
      {"5", nullptr, nullptr, "SOLVENNE_CAPTURE_FORMAT", nullptr, ""},
      {nullptr, nullptr, nullptr, "SOLVENNE_CAPTURE_FORMAT", nullptr, "raw"},
  };
  for (const Case& c : cases) {
    // Null pointers are replaced by "(unset)" because appending a null char pointer to a
    // std::string is undefined. The first operand is made a std::string so that + joins text
    // instead of adding pointers.
    const std::string label =
        std::string(c.frames ? c.frames : "(unset)") + " / " +
        (c.directory ? c.directory : "(unset)") + " / " + (c.keys ? c.keys : "(unset)") + " / " +
        (c.fastForward ? c.fastForward : "(unset)") + " / " + (c.format ? c.format : "(unset)");
    try {
      // The return value is dropped, since reaching the next statement already means that the bad
      // input was accepted. ADD_FAILURE is a non-fatal failure, so the remaining rows still run.
      parseCaptureSettings(c.frames, c.directory, c.keys, c.fastForward, c.format);
      ADD_FAILURE() << label << " was accepted";
    } catch (const std::runtime_error& error) {
      // The switch's name is the one part of the message that is fixed here; the rest of the
      // wording can change without breaking the test.
      EXPECT_NE(std::string(error.what()).find(c.variable), std::string::npos)
          << label << ": " << error.what();
    }
  }
}

// Null selects no pass, so a normal run draws everything. For a list, both the named flags and the
// unnamed ones are checked, which would reveal a name wired to the wrong flag.
TEST(SkippedPasses, ListsSelectPassesAndUnknownNamesAreRejected) {
  const SkippedPasses none = parseSkippedPasses(nullptr);
  EXPECT_FALSE(none.compute || none.shadow || none.sky || none.objects || none.terrain ||
               none.particles);
  const SkippedPasses some = parseSkippedPasses("sky,terrain,particles");
  EXPECT_TRUE(some.sky && some.terrain && some.particles);
  EXPECT_FALSE(some.compute || some.shadow || some.objects);
  // Names must match exactly: "Sky" fails on its capital, "sky terrain" because a blank does not
  // separate entries, and "sky," because a trailing comma leaves an entry without a name.
  for (const char* bad : {"", "sky,", "Sky", "everything", "sky terrain"}) {
    EXPECT_THROW(parseSkippedPasses(bad), std::runtime_error) << bad;
  }
}

TEST(RenderDocSettings, FrameAndDirectoryAreReadAndMalformedValuesNameTheSwitch) {
  const RenderDocSettings off = parseRenderDocSettings(nullptr, nullptr);
  // Frame 0 means that no capture was asked for. A typed 0 is refused in the table below, so it
  // cannot be mistaken for the unset state.
  EXPECT_EQ(off.frame, 0u);
  EXPECT_EQ(off.directory, "captures");
  // 9999999 is the largest accepted frame; the table below has 10000000 as the first one beyond
  // it.
  const RenderDocSettings set = parseRenderDocSettings("9999999", "/tmp/rdc");
  EXPECT_EQ(set.frame, 9999999u);
  EXPECT_EQ(RenderDocCapture(set).pathTemplate(), "/tmp/rdc/solvenne");

  struct Case {
    const char* frame;
    const char* directory;
    const char* variable;
  };
  // This switch takes one plain number, unlike the frame list: "3,4" is refused, and so is " 3",
  // although blanks are allowed around the entries of SOLVENNE_CAPTURE_FRAMES.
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
  // Both streams are redirected before attach(), since a message may come from it as well as from
  // the frame calls. GoogleTest allows one capture of a stream at a time, so each start must be
  // matched by its GetCaptured call before the second half of the test starts again.
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  quiet.attach();
  quiet.beforeFrame(1);
  quiet.afterFrame(1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_FALSE(quiet.attached());

  // Frame 2 lies in the middle of the loop from 1 to 3, so the calls before, at and after the
  // requested frame are all made without the layer.
  RenderDocCapture asked(parseRenderDocSettings("2", nullptr));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  asked.attach();
  for (uint32_t frame = 1; frame <= 3; ++frame) {
    asked.beforeFrame(frame);
    asked.afterFrame(frame);
  }
  // The text covers attach() and six frame calls together, so a warning repeated for each frame
  // would raise the line count below.
  const std::string warning = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  // Counting newlines pins the warning to a single line that ends in a newline. The two searches
  // after it make sure that it names the switch that was set and the variable setting that turns
  // the layer on.
  EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
  EXPECT_NE(warning.find("SOLVENNE_RENDERDOC_FRAME"), std::string::npos) << warning;
  EXPECT_NE(warning.find("ENABLE_VULKAN_RENDERDOC_CAPTURE=1"), std::string::npos) << warning;
  EXPECT_FALSE(asked.attached());
}

TEST(FrameCapturePixels, SwapchainFormatsBecomeRgbAndRgba) {
  // Two pixels of four bytes each. The values all differ, so a swapped channel or a mixed-up pixel
  // changes the result.
  const uint8_t pixels[8] = {10, 20, 30, 255, 40, 50, 60, 128};
  // In a B8G8R8A8 format the bytes 10, 20, 30, 255 are blue, green, red and alpha, so RGB output
  // is 30, 20, 10 with the alpha dropped. Bytes change place but not value; an SRGB format brings
  // no conversion of the numbers.
  EXPECT_EQ(swapchainPixelsToRgb(pixels, 2, 1, VK_FORMAT_B8G8R8A8_SRGB),
            (std::vector<uint8_t>{30, 20, 10, 60, 50, 40}));
  // The RGBA form keeps each pixel's own alpha, here 255 and 128, rather than filling in an opaque
  // one.
  EXPECT_EQ(swapchainPixelsToRgba(pixels, 2, 1, VK_FORMAT_B8G8R8A8_UNORM),
            (std::vector<uint8_t>{30, 20, 10, 255, 60, 50, 40, 128}));
  EXPECT_EQ(swapchainPixelsToRgba(pixels, 2, 1, VK_FORMAT_R8G8B8A8_SRGB),
            (std::vector<uint8_t>(pixels, pixels + 8)));
  // The same bytes read as one column of two rows: the second row follows the first directly, with
  // no padding between rows.
  EXPECT_EQ(swapchainPixelsToRgb(pixels, 1, 2, VK_FORMAT_R8G8B8A8_UNORM),
            (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
  // A format with 16-bit float channels has eight bytes per pixel, so it must be refused before
  // the buffer is read with the wrong layout.
  EXPECT_THROW(swapchainPixelsToRgb(pixels, 2, 1, VK_FORMAT_R16G16B16A16_SFLOAT),
               std::runtime_error);
}

// Every switch through the one settings reader: a good value lands in its field, a malformed one
// ends with a message that names the switch, and an unset environment is the standard run.
TEST(Settings, EverySwitchTakesItsGoodValuesAndNamesItselfOnMalformedOnes) {
  using Environment = std::map<std::string, std::string>;
  // Stands in for the environment: the lookup gives null for a name that is not in the map, as
  // getenv does for an unset variable. The returned pointers belong to the map's strings, which
  // live through the whole parseSettings call.
  auto parse = [](const Environment& environment) {
    return parseSettings([&](const char* name) -> const char* {
      const auto found = environment.find(name);
      return found == environment.end() ? nullptr : found->second.c_str();
    });
  };

  // An empty map is the base for the rest of the test: each row of the good values below changes
  // one variable against these defaults.
  const Settings standard = parse({});
  EXPECT_EQ(standard.device.validation, ValidationMode::Off);
  EXPECT_FALSE(standard.renderer.gpuTiming);
  EXPECT_FALSE(standard.renderer.capture.active());
  EXPECT_FALSE(standard.window.has_value());
  EXPECT_TRUE(standard.device.gpu.empty());
  EXPECT_EQ(standard.presentMode, PresentModeRequest::Standard);
  EXPECT_TRUE(standard.frameLog.empty());
  EXPECT_TRUE(standard.sceneDirectory.empty());
  EXPECT_FALSE(standard.stopAfter.set());
  EXPECT_FALSE(standard.renderer.shaderReload);
  EXPECT_FALSE(standard.device.renderDocLayer);
  // The cache path is built from HOME, which is unset here, so there is no file to name.
  EXPECT_TRUE(standard.device.pipelineCacheFile.empty());
  // No quality switch: the full picture.
  EXPECT_EQ(standard.quality.settings(), QualitySettings{});
  EXPECT_FALSE(standard.quality.settings().scaledScene());

  // A variable, a value and a predicate over the finished Settings. The predicate is a
  // std::function because each row's lambda has its own type, and rows look at different fields.
  struct Good {
    const char* variable;
    const char* value;
    std::function<bool(const Settings&)> holds;
  };
  // Several rows check the neighbouring field too: a headless size must leave the window unset,
  // and "600" must count frames while "30s" counts seconds, each with the other at 0. The
  // fractions compared with == (0.5, 0.25, 0.75) are exact in binary, so no tolerance is needed. A
  // target frame rate makes scaledScene() true even without a render scale switch.
  const std::vector<Good> goods = {
      {"SOLVENNE_VALIDATION", "1",
       [](auto& s) { return s.device.validation == ValidationMode::On; }},
      {"SOLVENNE_VALIDATION", "gpu",
       [](auto& s) { return s.device.validation == ValidationMode::GpuAssisted; }},
      {"SOLVENNE_VALIDATION", "0",
       [](auto& s) { return s.device.validation == ValidationMode::Off; }},
      {"SOLVENNE_GPU_TIMING", "1", [](auto& s) { return s.renderer.gpuTiming; }},
      {"SOLVENNE_GPU_TIMING", "0", [](auto& s) { return !s.renderer.gpuTiming; }},
      {"SOLVENNE_CAPTURE_FRAMES", "3,1",
       [](auto& s) { return s.renderer.capture.lastFrame() == 3; }},
      {"SOLVENNE_CAPTURE_FRAMES", "1-1140",
       [](auto& s) {
         // Frame 600 is inside 1-1140, which shows that the range was kept and not just its end.
         return s.renderer.capture.lastFrame() == 1140 && s.renderer.capture.captures(600);
       }},
      {"SOLVENNE_SKIP_PASSES", "sky", [](auto& s) { return s.renderer.skippedPasses.sky; }},
      {"SOLVENNE_RENDERDOC_FRAME", "4", [](auto& s) { return s.renderDoc.frame == 4; }},
      {"ENABLE_VULKAN_RENDERDOC_CAPTURE", "1", [](auto& s) { return s.device.renderDocLayer; }},
      {"ENABLE_VULKAN_RENDERDOC_CAPTURE", "0", [](auto& s) { return !s.device.renderDocLayer; }},
      {"HOME", "/home/u",
       [](auto& s) {
         return s.device.pipelineCacheFile == "/home/u/.cache/solvenne/pipeline-cache.bin";
       }},
      {"SOLVENNE_WINDOW", "800x600",
       [](auto& s) { return s.window && s.window->width == 800 && s.window->height == 600; }},
      {"SOLVENNE_WINDOW", "160X120", [](auto& s) { return s.window && s.window->height == 120; }},
      {"SOLVENNE_HEADLESS", "640x360",
       [](auto& s) {
         return s.ownImageSize && s.ownImageSize->width == 640 && s.ownImageSize->height == 360 &&
                !s.window;
       }},
      {"SOLVENNE_GPU", "1", [](auto& s) { return s.device.gpu == "1"; }},
      {"SOLVENNE_GPU", "llvmpipe", [](auto& s) { return s.device.gpu == "llvmpipe"; }},
      {"SOLVENNE_PRESENT_MODE", "fifo",
       [](auto& s) { return s.presentMode == PresentModeRequest::Fifo; }},
      {"SOLVENNE_PRESENT_MODE", "fifo-relaxed",
       [](auto& s) { return s.presentMode == PresentModeRequest::FifoRelaxed; }},
      {"SOLVENNE_PRESENT_MODE", "mailbox",
       [](auto& s) { return s.presentMode == PresentModeRequest::Mailbox; }},
      {"SOLVENNE_PRESENT_MODE", "immediate",
       [](auto& s) { return s.presentMode == PresentModeRequest::Immediate; }},
      {"SOLVENNE_FRAME_LOG", "frames.csv", [](auto& s) { return s.frameLog == "frames.csv"; }},
      {"SOLVENNE_SCENE", SOLVENNE_TESTDATA_DIR "/scene",
       [](auto& s) { return s.sceneDirectory == SOLVENNE_TESTDATA_DIR "/scene"; }},
      {"SOLVENNE_STOP_AFTER", "600",
       [](auto& s) { return s.stopAfter.frames == 600 && s.stopAfter.seconds == 0; }},
      {"SOLVENNE_STOP_AFTER", "30s",
       [](auto& s) { return s.stopAfter.seconds == 30 && s.stopAfter.frames == 0; }},
      {"SOLVENNE_SHADER_RELOAD", "1", [](auto& s) { return s.renderer.shaderReload; }},
      {"SOLVENNE_SHADER_RELOAD", "0", [](auto& s) { return !s.renderer.shaderReload; }},
      {"SOLVENNE_MSAA", "1", [](auto& s) { return s.quality.settings().samples == 1; }},
      {"SOLVENNE_MSAA", "8", [](auto& s) { return s.quality.settings().samples == 8; }},
      {"SOLVENNE_SAMPLE_SHADING", "0", [](auto& s) { return !s.quality.settings().sampleShading; }},
      {"SOLVENNE_RENDER_SCALE", "0.5",
       [](auto& s) { return s.quality.settings().renderScale == 0.5f; }},
      {"SOLVENNE_RENDER_SCALE", ".25",
       [](auto& s) { return s.quality.settings().renderScale == 0.25f; }},
      {"SOLVENNE_RENDER_SCALE", "1",
       [](auto& s) {
         // A scale of exactly 1 given by hand counts as unscaled, the same as leaving the switch
         // out.
         return s.quality.settings().renderScale == 1.0f && !s.quality.settings().scaledScene();
       }},
      {"SOLVENNE_SHADOW_MAP", "512",
       [](auto& s) { return s.quality.settings().shadowMapSize == 512; }},
      {"SOLVENNE_TERRAIN_DETAIL", "0.75",
       [](auto& s) { return s.quality.settings().terrainDetail == 0.75f; }},
      {"SOLVENNE_SAND_DETAIL", "0", [](auto& s) { return !s.quality.settings().sandDetail; }},
      {"SOLVENNE_PARTICLE_DETAIL", "0.5",
       [](auto& s) { return s.quality.settings().particleDetail == 0.5f; }},
      {"SOLVENNE_TARGET_FPS", "8",
       [](auto& s) { return s.quality.targetFps == 8 && s.quality.settings().scaledScene(); }},
      {"SOLVENNE_QUALITY", "fast",
       [](auto& s) { return s.quality.settings() == qualityPresetValues(QualityPreset::Fast); }},
      {"SOLVENNE_QUALITY", "design",
       [](auto& s) { return s.quality.settings() == QualitySettings{}; }},
  };
  for (const Good& good : goods) {
    SCOPED_TRACE(std::string(good.variable) + "=" + good.value);
    // Each row is parsed on its own with a single variable, so one switch cannot hide the failure
    // of another.
    EXPECT_TRUE(good.holds(parse({{good.variable, good.value}})));
  }
  // A capture directory must take files already at start-up, not first at the captured frame.
  EXPECT_TRUE(
      parse({{"SOLVENNE_CAPTURE_FRAMES", "3"}, {"SOLVENNE_CAPTURE_DIR", ::testing::TempDir()}})
          .renderer.capture.active());
  // Files cannot be created directly in /proc, not even by root, so the refusal does not depend on
  // the user who runs the tests. The message has to show the offending value as well as the
  // switch.
  try {
    parse({{"SOLVENNE_CAPTURE_FRAMES", "3"}, {"SOLVENNE_CAPTURE_DIR", "/proc"}});
    ADD_FAILURE() << "a directory that takes no files was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("SOLVENNE_CAPTURE_DIR=\"/proc\" cannot be written"),
              std::string::npos)
        << error.what();
  }
  // The capture layer's runs keep no pipeline cache on disk.
  EXPECT_TRUE(parse({{"HOME", "/home/u"}, {"ENABLE_VULKAN_RENDERDOC_CAPTURE", "1"}})
                  .device.pipelineCacheFile.empty());

  struct Bad {
    const char* variable;
    const char* value;
  };
  // Many rows are near misses of accepted values: height 119 fails while 120 passes, "FIFO" fails
  // while "fifo" passes, and "800 x 600" fails on its blanks. The capture format row is refused
  // because no frames are set with it. The last scene row points at a file inside the valid scene
  // directory, since the switch takes the directory itself.
  const Bad bads[] = {
      {"SOLVENNE_VALIDATION", ""},
      {"SOLVENNE_VALIDATION", "yes"},
      {"SOLVENNE_VALIDATION", "GPU"},
      {"SOLVENNE_GPU_TIMING", ""},
      {"SOLVENNE_GPU_TIMING", "2"},
      {"SOLVENNE_GPU_TIMING", "on"},
      {"SOLVENNE_SHADER_RELOAD", "yes"},
      {"SOLVENNE_CAPTURE_FRAMES", "0"},
      {"SOLVENNE_CAPTURE_FRAMES", "5-3"},
      {"SOLVENNE_SKIP_PASSES", "all"},
      {"SOLVENNE_RENDERDOC_FRAME", "x"},
      {"SOLVENNE_WINDOW", ""},
      {"SOLVENNE_WINDOW", "800"},
      {"SOLVENNE_WINDOW", "800x"},
      {"SOLVENNE_WINDOW", "x600"},
      {"SOLVENNE_WINDOW", "800x600x2"},
      {"SOLVENNE_WINDOW", "-800x600"},
      {"SOLVENNE_WINDOW", "100x100"},
      {"SOLVENNE_WINDOW", "800x119"},
      {"SOLVENNE_WINDOW", "99999x600"},
      {"SOLVENNE_WINDOW", "800 x 600"},
      {"SOLVENNE_HEADLESS", ""},
      {"SOLVENNE_HEADLESS", "1"},
      {"SOLVENNE_HEADLESS", "640x"},
      {"SOLVENNE_HEADLESS", "100x100"},
      {"SOLVENNE_HEADLESS", "16385x720"},
      {"SOLVENNE_CAPTURE_FORMAT", "raw"},
      {"SOLVENNE_GPU", ""},
      {"SOLVENNE_GPU", "  "},
      {"SOLVENNE_PRESENT_MODE", ""},
      {"SOLVENNE_PRESENT_MODE", "vsync"},
      {"SOLVENNE_PRESENT_MODE", "FIFO"},
      {"SOLVENNE_FRAME_LOG", ""},
      {"SOLVENNE_STOP_AFTER", ""},
      {"SOLVENNE_STOP_AFTER", "0"},
      {"SOLVENNE_STOP_AFTER", "s"},
      {"SOLVENNE_STOP_AFTER", "10m"},
      {"SOLVENNE_STOP_AFTER", "1.5s"},
      {"SOLVENNE_STOP_AFTER", "-5"},
      {"SOLVENNE_STOP_AFTER", "99999999999"},
      {"SOLVENNE_QUALITY", ""},
      {"SOLVENNE_QUALITY", "Fast"},
      {"SOLVENNE_QUALITY", "ultra"},
      {"SOLVENNE_MSAA", "3"},
      {"SOLVENNE_MSAA", "16"},
      {"SOLVENNE_MSAA", "0"},
      {"SOLVENNE_MSAA", "x4"},
      {"SOLVENNE_SAMPLE_SHADING", "on"},
      {"SOLVENNE_RENDER_SCALE", ""},
      {"SOLVENNE_RENDER_SCALE", "0.2"},
      {"SOLVENNE_RENDER_SCALE", "1.5"},
      {"SOLVENNE_RENDER_SCALE", "-0.5"},
      {"SOLVENNE_RENDER_SCALE", "0.5.1"},
      {"SOLVENNE_RENDER_SCALE", "1e-1"},
      {"SOLVENNE_RENDER_SCALE", "."},
      {"SOLVENNE_RENDER_SCALE", "50%"},
      {"SOLVENNE_SHADOW_MAP", "1000"},
      {"SOLVENNE_SHADOW_MAP", "8192"},
      {"SOLVENNE_SHADOW_MAP", "256"},
      {"SOLVENNE_TERRAIN_DETAIL", "0"},
      {"SOLVENNE_TERRAIN_DETAIL", "2"},
      {"SOLVENNE_SAND_DETAIL", "off"},
      {"SOLVENNE_PARTICLE_DETAIL", "0.2"},
      {"SOLVENNE_PARTICLE_DETAIL", "all"},
      {"SOLVENNE_TARGET_FPS", "0"},
      {"SOLVENNE_TARGET_FPS", "241"},
      {"SOLVENNE_TARGET_FPS", "8.5"},
      {"SOLVENNE_TARGET_FPS", ""},
      {"SOLVENNE_SCENE", ""},
      {"SOLVENNE_SCENE", SOLVENNE_TESTDATA_DIR "/no-such-scene"},
      {"SOLVENNE_SCENE", SOLVENNE_TESTDATA_DIR "/scene/scene.json"},
  };
  for (const Bad& bad : bads) {
    // The value is put in quotes so that blanks at its ends can be seen in the failure text.
    SCOPED_TRACE(std::string(bad.variable) + "=\"" + bad.value + "\"");
    try {
      parse({{bad.variable, bad.value}});
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& error) {
      EXPECT_NE(std::string(error.what()).find(bad.variable), std::string::npos) << error.what();
    }
  }
  // Switches that cannot go together: a headless run has no window to size, and raw frames
  // must all have one size, which a resizable window does not keep. Both are named.
  struct Clash {
    // A whole environment instead of one variable, since each part is acceptable without the other
    // and the error comes from the combination.
    Environment environment;
    const char* first;
    const char* second;
  };
  // The raw format row also sets the capture frames. Without them the format would be refused for
  // that reason, and the clash with the window would not be reached.
  const Clash clashes[] = {
      {{{"SOLVENNE_HEADLESS", "640x360"}, {"SOLVENNE_WINDOW", "800x600"}},
       "SOLVENNE_HEADLESS",
       "SOLVENNE_WINDOW"},
      {{{"SOLVENNE_CAPTURE_FRAMES", "1-3"},
        {"SOLVENNE_CAPTURE_FORMAT", "raw"},
        {"SOLVENNE_WINDOW", "800x600"}},
       "SOLVENNE_CAPTURE_FORMAT",
       "SOLVENNE_WINDOW"},
  };
  for (const Clash& clash : clashes) {
    try {
      parse(clash.environment);
      ADD_FAILURE() << clash.first << " with " << clash.second << " was accepted";
    } catch (const std::runtime_error& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(clash.first), std::string::npos) << message;
      EXPECT_NE(message.find(clash.second), std::string::npos) << message;
    }
  }
}

// The presets' table in the README is what users read: each preset's row (samples, sample
// shading, render scale, shadow map, terrain detail, sand detail, particle detail) is the values
// the program gives it.
TEST(QualityChoice, PresetsMatchTheReadmesTable) {
  // The README is found from the test data directory, two levels up.
  std::ifstream readme(std::string(SOLVENNE_TESTDATA_DIR) + "/../../README.md");
  ASSERT_TRUE(readme) << "README.md not found";
  std::map<std::string, std::vector<std::string>> rows;
  for (std::string line; std::getline(readme, line);) {
    // With a start position of 0, rfind looks at the beginning of the line alone, so this is a
    // starts-with test. It keeps table rows whose first cell opens with a backtick and drops
    // headings and separator rows.
    if (line.rfind("| `", 0) != 0) {
      continue;
    }
    std::vector<std::string> cells;
    // The leading bar is cut off so that the first cell is the name and not an empty string. The
    // closing bar adds no cell: "| `a` | 4 |" gives "`a`" and "4", because getline fails once
    // nothing is left to read.
    std::istringstream in(line.substr(1));
    for (std::string cell; std::getline(in, cell, '|');) {
      cell.erase(0, cell.find_first_not_of(' '));
      // A cell of blanks alone is already empty after the line above; find_last_not_of then
      // returns npos, npos + 1 wraps to 0, and erase(0) is still valid.
      cell.erase(cell.find_last_not_of(' ') + 1);
      cells.push_back(cell);
    }
    // A name and seven values make eight cells, so cells[7] below exists for each stored row.
    // Shorter rows are passed over; of two long rows with the same name the later one stays.
    if (cells.size() >= 8) {
      rows[cells[0]] = cells;
    }
  }
  for (const QualityPreset preset :
       {QualityPreset::Design, QualityPreset::Balanced, QualityPreset::Fast}) {
    const std::string name = qualityPresetName(preset);
    SCOPED_TRACE(name);
    // The key still has the backticks of the Markdown cell, so they are added to the preset's name
    // here.
    const auto row = rows.find("`" + name + "`");
    // Fatal on purpose, because the next statement would dereference end().
    ASSERT_NE(row, rows.end()) << "no row for the preset in the README's table";
    const std::vector<std::string>& cells = row->second;
    const QualitySettings values = qualityPresetValues(preset);
    // stoul and stof read the number at the start of the cell and ignore what follows it; a cell
    // that starts with no number throws, which fails the test.
    EXPECT_EQ(std::stoul(cells[1]), values.samples);
    EXPECT_EQ(cells[2], values.sampleShading ? "on" : "off");
    EXPECT_FLOAT_EQ(std::stof(cells[3]), values.renderScale);
    EXPECT_EQ(std::stoul(cells[4]), values.shadowMapSize);
    EXPECT_FLOAT_EQ(std::stof(cells[5]), values.terrainDetail);
    EXPECT_EQ(cells[6], values.sandDetail ? "on" : "off");
    EXPECT_FLOAT_EQ(std::stof(cells[7]), values.particleDetail);
  }
}

// A switch set beside a preset overrides the preset's value, in the chosen preset and in every
// preset F7 steps to; the presets step design, balanced, fast and back.
TEST(QualityChoice, SwitchesBesideAPresetOverrideItInEveryPreset) {
  // The arguments are told apart by position alone, and all are text, so the compiler would not
  // notice two swapped ones. Set here are the preset, 4 samples, a shadow map of 4096, sand detail
  // on and a target of 30 frames per second; the nulls leave the preset's values in force.
  const QualityChoice choice =
      parseQualityChoice("fast", "4", nullptr, nullptr, "4096", nullptr, "1", nullptr, "30");
  const QualitySettings fast = choice.settings();
  EXPECT_EQ(fast.preset, QualityPreset::Fast);
  EXPECT_EQ(fast.samples, 4u);
  EXPECT_EQ(fast.shadowMapSize, 4096u);
  EXPECT_TRUE(fast.sandDetail);
  // The render scale was not given, so it must still come from the fast preset.
  EXPECT_EQ(fast.renderScale, qualityPresetValues(QualityPreset::Fast).renderScale);
  EXPECT_EQ(fast.targetFps, 30u);
  QualityPreset preset = QualityPreset::Design;
  // Starting from design, three steps visit each preset once and return to the start, which proves
  // that the order is a closed cycle.
  for (QualityPreset expected :
       {QualityPreset::Balanced, QualityPreset::Fast, QualityPreset::Design}) {
    preset = nextQualityPreset(preset);
    EXPECT_EQ(preset, expected);
    // settingsFor() takes the preset as an argument and lays the same overrides over it, whereas
    // settings() uses the preset named in the switch.
    const QualitySettings settings = choice.settingsFor(preset);
    EXPECT_EQ(settings.samples, 4u) << qualityPresetName(preset);
    EXPECT_EQ(settings.shadowMapSize, 4096u) << qualityPresetName(preset);
    EXPECT_TRUE(settings.sandDetail) << qualityPresetName(preset);
  }
  // Each preset gives up something of the design's picture, fast more than balanced.
  const QualitySettings design = qualityPresetValues(QualityPreset::Design);
  const QualitySettings balanced = qualityPresetValues(QualityPreset::Balanced);
  const QualitySettings fastest = qualityPresetValues(QualityPreset::Fast);
  EXPECT_NE(balanced, design);
  // The comparisons allow equality, so two presets may share a value as long as fast does not
  // exceed balanced.
  EXPECT_LE(fastest.samples, balanced.samples);
  EXPECT_LE(fastest.renderScale, balanced.renderScale);
  EXPECT_LE(fastest.terrainDetail, balanced.terrainDetail);
  EXPECT_LE(fastest.particleDetail, balanced.particleDetail);
}

TEST(FrameLog, RowsHoldTheFrameTheTimesAndTheGpuFiguresOnceThereAreAny) {
  // The order of the names is the order of the GPU columns, and PassTimes is written in the same
  // order, so the two must be kept in step.
  const std::array<const char*, FrameLog::kPasses> passes = {"compute", "shadow",  "sky",
                                                             "objects", "terrain", "particles"};
  EXPECT_EQ(FrameLog::header(nullptr), "frame,seconds,cpu_ms");
  EXPECT_EQ(FrameLog::header(&passes),
            "frame,seconds,cpu_ms,gpu_compute_ms,gpu_shadow_ms,gpu_sky_ms,gpu_objects_ms,"
            "gpu_terrain_ms,gpu_particles_ms");
  // Seconds get six decimals and milliseconds three, so 33.3333 is written as 33.333. The false
  // says that the log has no GPU columns.
  EXPECT_EQ(FrameLog::row(7, 1.25, 33.3333, false, std::nullopt), "7,1.250000,33.333");
  // With a target frame rate each row ends with its frame's render scale.
  EXPECT_EQ(FrameLog::header(nullptr, true), "frame,seconds,cpu_ms,render_scale");
  EXPECT_EQ(FrameLog::row(7, 1.25, 33.3333, false, std::nullopt, 0.625), "7,1.250000,33.333,0.625");
  // GPU timing is on but has no figures yet. Six empty fields follow the CPU time, which keeps the
  // row at the nine columns of the header.
  EXPECT_EQ(FrameLog::row(1, 0.0, 5.0, true, std::nullopt), "1,0.000000,5.000,,,,,,");
  EXPECT_EQ(FrameLog::row(3, 0.1, 5.0, true, FrameLog::PassTimes{0.5, 1, 2, 3, 4, 5.25}),
            "3,0.100000,5.000,0.500,1.000,2.000,3.000,4.000,5.250");

  // Each row is in the file as soon as it is written.
  const std::string path =
      ::testing::TempDir() + "solvenne_frame_log_" + std::to_string(::getpid()) + ".csv";
  {
    // The inner block ends the lives of the log and of the reading stream before the file is
    // removed. The process id in the name keeps test runs that share a temporary directory apart.
    FrameLog log;
    log.open(path, nullptr);
    log.write(1, 0.0, 16.0, std::nullopt);
    // A program the run starts (before anything else here opens the file) does not inherit the
    // open log.
    const ProcessResult child =
        runProcess({"/bin/ls", "-l", "/proc/self/fd"}, std::chrono::milliseconds(10000));
    ASSERT_TRUE(child.failure.empty()) << child.failure;
    // In the child, /proc/self/fd lists the descriptors of ls itself, and -l prints the file each
    // one points to. An inherited log would therefore show up with its path.
    EXPECT_EQ(child.output.find(path), std::string::npos) << child.output;
    std::ifstream file(path);
    // The log is still open at this point, so the text can be here only if the header and the row
    // were already flushed to the file.
    const std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_EQ(text, "frame,seconds,cpu_ms\n1,0.000000,16.000\n");
  }
  std::remove(path.c_str());
  FrameLog unwritable;
  // The parent directory does not exist, so the file cannot be created; open() has to report that
  // by throwing instead of leaving a run without its log.
  EXPECT_THROW(unwritable.open("/nonexistent/frames.csv", nullptr), std::runtime_error);
}

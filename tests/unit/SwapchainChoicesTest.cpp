/*
 * Checks the functions that settle a swapchain's format, present mode, extent, image count and
 * sample count from what the surface and the device report, and the one that tells whether there
 * is any area to draw to. The inputs are lists and Vulkan structs filled by hand, so no device or
 * window is needed. Most tests walk a table of cases, and none leaves state behind for another.
 */
#include "vulkan/SwapchainChoices.h"

#include <gtest/gtest.h>

#include <vector>

TEST(SwapchainChoices, SurfaceFormat) {
  const VkSurfaceFormatKHR srgb{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  const VkSurfaceFormatKHR unorm{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
  const VkSurfaceFormatKHR srgbOtherSpace{VK_FORMAT_B8G8R8A8_SRGB,
                                          VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT};
  struct Case {
    std::vector<VkSurfaceFormatKHR> formats;
    VkSurfaceFormatKHR expected;
  };
  // Format and colour space have to match together. When no entry has both, the first one listed
  // is taken: an SRGB format in another colour space loses to a UNORM listed before it and wins
  // only when it comes first itself.
  const std::vector<Case> cases = {
      {{unorm, srgb}, srgb},
      {{unorm, srgbOtherSpace}, unorm},
      {{srgbOtherSpace, unorm}, srgbOtherSpace},
  };
  for (const Case& c : cases) {
    // The Vulkan structs have no equality operator in C++, so the fields are compared one by one.
    const VkSurfaceFormatKHR chosen = chooseSurfaceFormat(c.formats);
    EXPECT_EQ(chosen.format, c.expected.format);
    EXPECT_EQ(chosen.colorSpace, c.expected.colorSpace);
  }
}

TEST(SwapchainChoices, PresentMode) {
  // Without a request, mailbox wins wherever it stands in the list, and immediate is passed over
  // even when listed first.
  EXPECT_EQ(choosePresentMode({VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}),
            VK_PRESENT_MODE_MAILBOX_KHR);
  EXPECT_EQ(choosePresentMode({VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR}),
            VK_PRESENT_MODE_FIFO_KHR);
  // FIFO comes back although the list lacks it; Vulkan requires every surface that can present to
  // support it.
  EXPECT_EQ(choosePresentMode({VK_PRESENT_MODE_IMMEDIATE_KHR}), VK_PRESENT_MODE_FIFO_KHR);

  // A request the surface offers is taken; one it does not offer falls back to the choice above.
  const std::vector<VkPresentModeKHR> offered = {
      VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_IMMEDIATE_KHR};
  const std::vector<VkPresentModeKHR> fifoOnly = {VK_PRESENT_MODE_FIFO_KHR};
  struct Case {
    PresentModeRequest request;
    VkPresentModeKHR withAll;
    VkPresentModeKHR withFifoOnly;
    const char* label;
  };
  // FifoRelaxed is in neither list, so it gives mailbox from the full one and FIFO from the other,
  // just as Standard does. The label belongs to the mode asked for, not the one chosen: Standard
  // reads "fifo" even where mailbox is picked.
  const Case cases[] = {
      {PresentModeRequest::Standard, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR, "fifo"},
      {PresentModeRequest::Fifo, VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_FIFO_KHR, "fifo"},
      {PresentModeRequest::FifoRelaxed, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR,
       "fifo-relaxed"},
      {PresentModeRequest::Mailbox, VK_PRESENT_MODE_MAILBOX_KHR, VK_PRESENT_MODE_FIFO_KHR,
       "mailbox"},
      {PresentModeRequest::Immediate, VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_KHR,
       "immediate"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(choosePresentMode(offered, c.request), c.withAll);
    EXPECT_EQ(choosePresentMode(fifoOnly, c.request), c.withFifoOnly);
    EXPECT_EQ(presentModeLabel(presentModeOf(c.request)), c.label);
  }
}

TEST(SwapchainChoices, Extent) {
  VkSurfaceCapabilitiesKHR caps{};
  caps.minImageExtent = {64, 48};
  caps.maxImageExtent = {1920, 1080};
  struct Case {
    VkExtent2D current;
    int width, height;
    VkExtent2D expected;
  };
  // A current extent of UINT32_MAX means the surface leaves the size to the swapchain. The
  // window's size is then used, with width held to 64..1920 and height to 48..1080 separately, so
  // 4000 x 10 becomes 1920 x 48.
  const std::vector<Case> cases = {
      {{1280, 720}, 999, 999, {1280, 720}}, // the current extent wins, size not read
      {{UINT32_MAX, UINT32_MAX}, 800, 600, {800, 600}},
      {{UINT32_MAX, UINT32_MAX}, 4000, 10, {1920, 48}}, // clamped on both sides
      {{UINT32_MAX, UINT32_MAX}, 10, 5000, {64, 1080}},
  };
  for (const Case& c : cases) {
    // The limits set above stay the same for every row; only the current extent changes.
    caps.currentExtent = c.current;
    const VkExtent2D extent = chooseExtent(caps, c.width, c.height);
    EXPECT_EQ(extent.width, c.expected.width);
    EXPECT_EQ(extent.height, c.expected.height);
  }
}

// A minimised window shows as a 0 x 0 framebuffer on some systems and as a 0 x 0 current extent
// of the surface on others; either way no swapchain may be built.
TEST(SwapchainChoices, DrawableArea) {
  // The same value as UINT32_MAX: the surface has no fixed extent of its own.
  const uint32_t special = 0xFFFFFFFF;
  struct Case {
    const char* what;
    VkExtent2D current, minExtent, maxExtent;
    int width, height;
    bool expected;
  };
  // One zero dimension is enough for false. A zero framebuffer counts even when the current extent
  // has area, although chooseExtent would not read the framebuffer then. In the last row 640 x 360
  // is clamped to a maximum of 0 x 0, so nothing is left to draw to.
  const std::vector<Case> cases = {
      {"window and surface with area", {1280, 720}, {1, 1}, {4096, 4096}, 1280, 720, true},
      {"zero framebuffer", {1280, 720}, {1, 1}, {4096, 4096}, 0, 0, false},
      {"zero framebuffer height", {1280, 720}, {1, 1}, {4096, 4096}, 1280, 0, false},
      {"surface without extent", {0, 0}, {0, 0}, {0, 0}, 1280, 720, false},
      {"surface without height", {1280, 0}, {0, 0}, {4096, 4096}, 1280, 720, false},
      {"size from the framebuffer", {special, special}, {1, 1}, {4096, 4096}, 640, 360, true},
      {"framebuffer size clamped to nothing", {special, special}, {0, 0}, {0, 0}, 640, 360, false},
  };
  for (const Case& c : cases) {
    VkSurfaceCapabilitiesKHR caps{};
    caps.currentExtent = c.current;
    caps.minImageExtent = c.minExtent;
    caps.maxImageExtent = c.maxExtent;
    EXPECT_EQ(hasDrawableArea(caps, c.width, c.height), c.expected) << c.what;
  }
}

TEST(SwapchainChoices, ImageCount) {
  struct Case {
    uint32_t min, max, expected;
  };
  // One image more than the minimum, held to the maximum: 1 with a limit of 8 gives 2, while 3
  // with a limit of 3 stays 3. A maximum of 0 means no limit in Vulkan, so 2 gives 3 there and
  // must not be cut to 0.
  for (const Case& c : std::vector<Case>{{2, 0, 3}, {3, 3, 3}, {1, 8, 2}, {2, 2, 2}}) {
    VkSurfaceCapabilitiesKHR caps{};
    caps.minImageCount = c.min;
    caps.maxImageCount = c.max;
    EXPECT_EQ(chooseImageCount(caps), c.expected) << "min " << c.min << " max " << c.max;
  }
}

// The requested count where colour and depth both offer it, else the highest both offer below it.
TEST(SwapchainChoices, SampleCount) {
  struct Case {
    VkSampleCountFlags color, depth;
    uint32_t requested;
    VkSampleCountFlagBits expected;
  };
  const VkSampleCountFlags upTo8 =
      VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_2_BIT | VK_SAMPLE_COUNT_4_BIT | VK_SAMPLE_COUNT_8_BIT;
  const VkSampleCountFlags oneAndFour = VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT;
  // The count is never rounded up. In the third row depth offers 1 and 8, so a request for 4 skips
  // the 8 and ends at 1; likewise 2 gives 1 where only 1 and 4 are offered.
  const std::vector<Case> cases = {
      {upTo8, upTo8, 4, VK_SAMPLE_COUNT_4_BIT},
      {oneAndFour, upTo8, 4, VK_SAMPLE_COUNT_4_BIT},
      {upTo8, VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_8_BIT, 4, VK_SAMPLE_COUNT_1_BIT},
      {VK_SAMPLE_COUNT_1_BIT, VK_SAMPLE_COUNT_1_BIT, 4, VK_SAMPLE_COUNT_1_BIT},
      {upTo8, upTo8, 8, VK_SAMPLE_COUNT_8_BIT},
      {upTo8, upTo8, 2, VK_SAMPLE_COUNT_2_BIT},
      {upTo8, upTo8, 1, VK_SAMPLE_COUNT_1_BIT},
      // The software driver's two counts.
      {oneAndFour, oneAndFour, 8, VK_SAMPLE_COUNT_4_BIT},
      {oneAndFour, oneAndFour, 2, VK_SAMPLE_COUNT_1_BIT},
  };
  for (const Case& c : cases) {
    // Limits other than the two masks set below stay zero, so the expected counts must follow from
    // the colour and depth masks alone.
    VkPhysicalDeviceLimits limits{};
    limits.framebufferColorSampleCounts = c.color;
    limits.framebufferDepthSampleCounts = c.depth;
    EXPECT_EQ(chooseSampleCount(limits, c.requested), c.expected) << "requested " << c.requested;
  }
}

#include "tests/gpu/GpuTest.h"

#include "vulkan/Constants.h"
#include "vulkan/OwnImageTarget.h"

#include <optional>
#include <vector>

// The images of a run without a window, on a device context of its own made as such a run makes
// it (no window, so no surface); the shared context has a window and draws into its swapchain.
class OwnImageTargetTest : public GpuTest {
protected:
  void SetUp() override {
    GpuTest::SetUp();
    headless.init();
  }
  void TearDown() override {
    vkDeviceWaitIdle(headless.device);
    headless.cleanup();
    GpuTest::TearDown();
  }

  Window noWindow;
  DeviceContext headless{noWindow, context().settings};
};

// Frames take the images in turn, each once before any comes round again, so that the frames in
// flight never draw into the same image.
TEST_F(OwnImageTargetTest, AcquireTakesEveryImageInTurn) {
  OwnImageTarget target(headless, WindowSize{160, 120}, PresentModeRequest::Standard);
  target.create(0);
  const auto count = static_cast<uint32_t>(target.images().size());
  ASSERT_GT(count, kFramesInFlight);
  std::vector<uint32_t> taken;
  std::vector<uint32_t> expected;
  for (uint32_t frame = 0; frame < 2 * count; ++frame) {
    const std::optional<TargetImage> image = target.acquire(VK_NULL_HANDLE, {});
    ASSERT_TRUE(image.has_value());
    taken.push_back(image->index);
    expected.push_back(frame % count);
  }
  EXPECT_EQ(taken, expected);
  target.destroy();
}

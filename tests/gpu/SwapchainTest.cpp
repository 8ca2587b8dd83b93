#include "tests/gpu/GpuTest.h"

#include "renderer/FrameCapture.h"
#include "vulkan/CreateInfos.h"
#include "vulkan/Swapchain.h"
#include "vulkan/WindowTarget.h"

#include <GLFW/glfw3.h>
#include <stb_image.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

class SwapchainTest : public GpuTest {};

namespace {

// The tests run with a window: the images come from the window's swapchain.
VkSwapchainKHR windowSwapchain(const Swapchain& swapchain) {
  return dynamic_cast<const WindowTarget&>(swapchain.frameTarget()).handle();
}

} // namespace

TEST_F(SwapchainTest, InitCreatesOneRenderFinishedSemaphorePerImageAndTwoOfEachPerSlot) {
  const QualitySettings quality;
  Swapchain swapchain(window(), context(), quality);
  swapchain.init();

  const size_t images = swapchain.images.size();
  ASSERT_GE(images, 2u);
  EXPECT_EQ(swapchain.imageViews.size(), images);
  EXPECT_EQ(swapchain.framebuffers.size(), images);
  EXPECT_EQ(swapchain.renderFinishedSemaphores.size(), images);
  EXPECT_EQ(swapchain.imageAvailableSemaphores.size(), 2u);
  EXPECT_EQ(swapchain.computeFinishedSemaphores.size(), 2u);
  EXPECT_EQ(swapchain.inFlightFences.size(), 2u);
  EXPECT_EQ(swapchain.computeInFlightFences.size(), 2u);
  const size_t objects = swapchain.renderFinishedSemaphores.size() +
                         swapchain.imageAvailableSemaphores.size() +
                         swapchain.computeFinishedSemaphores.size() +
                         swapchain.inFlightFences.size() + swapchain.computeInFlightFences.size();
  EXPECT_EQ(objects, images + 8);

  // Fences start signalled: the first wait of each slot returns at once.
  for (VkFence fence : swapchain.inFlightFences) {
    EXPECT_EQ(vkGetFenceStatus(context().device, fence), VK_SUCCESS);
  }
  for (VkFence fence : swapchain.computeInFlightFences) {
    EXPECT_EQ(vkGetFenceStatus(context().device, fence), VK_SUCCESS);
  }

  // The software rasteriser offers four samples: colour target plus resolve into the image.
  EXPECT_EQ(swapchain.msaaSamples, VK_SAMPLE_COUNT_4_BIT);
  EXPECT_TRUE(swapchain.hasResolve());
  EXPECT_NE(swapchain.colorImageView, VK_NULL_HANDLE);
  EXPECT_EQ(swapchain.extent.width, 320u);
  EXPECT_EQ(swapchain.extent.height, 240u);
  EXPECT_EQ(swapchain.shadowMap.extent.width, 2048u);

  swapchain.cleanup(false);
}

TEST_F(SwapchainTest, RecreateKeepsRenderPassShadowMapAndSynchronisationHandles) {
  const QualitySettings quality;
  Swapchain swapchain(window(), context(), quality);
  swapchain.init();
  const VkRenderPass renderPass = swapchain.renderPass;
  const VkRenderPass shadowPass = swapchain.shadowMap.renderPass;
  const auto semaphores = swapchain.renderFinishedSemaphores;
  const auto available = swapchain.imageAvailableSemaphores;
  const auto fences = swapchain.inFlightFences;
  const auto computeFences = swapchain.computeInFlightFences;
  const auto computeFinished = swapchain.computeFinishedSemaphores;

  swapchain.recreate();
  swapchain.recreate();

  EXPECT_EQ(swapchain.renderPass, renderPass);
  EXPECT_EQ(swapchain.shadowMap.renderPass, shadowPass);
  EXPECT_EQ(swapchain.renderFinishedSemaphores, semaphores);
  EXPECT_EQ(swapchain.imageAvailableSemaphores, available);
  EXPECT_EQ(swapchain.inFlightFences, fences);
  EXPECT_EQ(swapchain.computeInFlightFences, computeFences);
  EXPECT_EQ(swapchain.computeFinishedSemaphores, computeFinished);
  EXPECT_EQ(swapchain.framebuffers.size(), swapchain.images.size());
  swapchain.cleanup(false);
}

TEST_F(SwapchainTest, RecreateFollowsANewWindowSize) {
  const QualitySettings quality;
  Swapchain swapchain(window(), context(), quality);
  swapchain.init();
  glfwSetWindowSize(window().handle, 400, 300);
  for (int i = 0; i < 50; ++i) {
    glfwPollEvents();
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window().handle, &width, &height);
    if (width == 400 && height == 300) {
      break;
    }
    glfwWaitEventsTimeout(0.02);
  }
  swapchain.recreate();
  EXPECT_EQ(swapchain.extent.width, 400u);
  EXPECT_EQ(swapchain.extent.height, 300u);
  // The framebuffers were made anew with the new size and the persistent render pass: the layer
  // reports a render area beyond a framebuffer, or a framebuffer over destroyed views, once the
  // pass runs on each of them.
  EXPECT_EQ(swapchain.framebuffers.size(), swapchain.images.size());
  VkCommandBuffer commandBuffer = context().beginSingleTimeCommands();
  std::vector<VkClearValue> clears(2);
  clears[1].depthStencil = {1.0f, 0};
  for (VkFramebuffer framebuffer : swapchain.framebuffers) {
    beginRenderPass(commandBuffer, swapchain.renderPass, framebuffer, swapchain.extent,
                    clears.data(), 2);
    vkCmdEndRenderPass(commandBuffer);
  }
  context().endSingleTimeCommands(commandBuffer);
  swapchain.cleanup(false);

  glfwSetWindowSize(window().handle, 320, 240);
  for (int i = 0; i < 50; ++i) {
    glfwPollEvents();
    int width = 0;
    int height = 0;
    glfwGetFramebufferSize(window().handle, &width, &height);
    if (width == 320 && height == 240) {
      break;
    }
    glfwWaitEventsTimeout(0.02);
  }
}

namespace {

void resizeWindowAndWait(Window& window, int width, int height) {
  glfwSetWindowSize(window.handle, width, height);
  for (int i = 0; i < 50; ++i) {
    glfwPollEvents();
    int shownWidth = 0;
    int shownHeight = 0;
    glfwGetFramebufferSize(window.handle, &shownWidth, &shownHeight);
    if (shownWidth == width && shownHeight == height) {
      return;
    }
    glfwWaitEventsTimeout(0.02);
  }
}

} // namespace

// A quality change while a resize is pending (F7 and a resize in one pass of the loop): the
// window's swapchain is kept as it is, never remade from the surface data of start-up, which no
// longer fits the surface (the layer reports an extent outside its limits); the next recreate
// asks the surface and follows the new size.
TEST_F(SwapchainTest, QualityChangeKeepsTheWindowsSwapchainWhileAResizeIsPending) {
  QualitySettings quality;
  Swapchain swapchain(window(), context(), quality);
  swapchain.init();
  const VkSwapchainKHR handle = windowSwapchain(swapchain);
  const auto images = swapchain.images;
  resizeWindowAndWait(window(), 400, 300);

  quality.samples = 1;
  quality.renderScale = 0.5f;
  quality.shadowMapSize = 1024;
  swapchain.rebuild();
  EXPECT_EQ(windowSwapchain(swapchain), handle);
  EXPECT_EQ(swapchain.images, images);
  EXPECT_EQ(swapchain.extent.width, 320u);
  EXPECT_EQ(swapchain.msaaSamples, VK_SAMPLE_COUNT_1_BIT);
  EXPECT_TRUE(swapchain.scaledScene());
  EXPECT_EQ(swapchain.shadowMap.extent.width, 1024u);
  EXPECT_EQ(swapchain.framebuffers.size(), images.size());

  swapchain.recreate();
  EXPECT_EQ(swapchain.extent.width, 400u);
  EXPECT_EQ(swapchain.extent.height, 300u);
  swapchain.cleanup(false);
  resizeWindowAndWait(window(), 320, 240);
}

// The main pass clears its multisampled target and resolves it into the acquired image: what is
// read back from that image is the clear colour, encoded for the image's format.
TEST_F(SwapchainTest, MainPassClearsAndResolvesIntoTheSwapchainImage) {
  const QualitySettings quality;
  Swapchain swapchain(window(), context(), quality);
  swapchain.init();
  ASSERT_TRUE(FrameCapture::supportsFormat(swapchain.imageFormat));

  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  VkFence acquired = VK_NULL_HANDLE;
  ASSERT_EQ(vkCreateFence(context().device, &fenceInfo, nullptr, &acquired), VK_SUCCESS);
  uint32_t imageIndex = 0;
  ASSERT_EQ(vkAcquireNextImageKHR(context().device, windowSwapchain(swapchain), UINT64_MAX,
                                  VK_NULL_HANDLE, acquired, &imageIndex),
            VK_SUCCESS);
  ASSERT_EQ(vkWaitForFences(context().device, 1, &acquired, VK_TRUE, UINT64_MAX), VK_SUCCESS);
  vkDestroyFence(context().device, acquired, nullptr);

  // Linear 0.5 is 188 once sRGB-encoded; 0.0 and 1.0 stay 0 and 255.
  const float clearColour[3] = {1.0f, 0.5f, 0.0f};
  FrameCapture capture;
  capture.init(context(), 1);
  VkCommandBuffer commandBuffer = context().beginSingleTimeCommands();
  std::vector<VkClearValue> clears(2);
  clears[0].color = {{clearColour[0], clearColour[1], clearColour[2], 1.0f}};
  clears[1].depthStencil = {1.0f, 0};
  beginRenderPass(commandBuffer, swapchain.renderPass, swapchain.framebuffers[imageIndex],
                  swapchain.extent, clears.data(), 2);
  vkCmdEndRenderPass(commandBuffer);
  capture.record(commandBuffer, 0, swapchain.images[imageIndex], swapchain.extent,
                 swapchain.finalLayout());
  context().endSingleTimeCommands(commandBuffer);

  const std::string path = scratchDir() + "/cleared.png";
  capture.save(0, path, swapchain.imageFormat);
  capture.destroy();
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* pixels = stbi_load(path.c_str(), &width, &height, &channels, 3);
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(static_cast<uint32_t>(width), swapchain.extent.width);
  ASSERT_EQ(static_cast<uint32_t>(height), swapchain.extent.height);
  const bool srgb = swapchain.imageFormat == VK_FORMAT_B8G8R8A8_SRGB ||
                    swapchain.imageFormat == VK_FORMAT_R8G8B8A8_SRGB;
  const int expected[3] = {255, srgb ? 188 : 128, 0};
  size_t wrong = 0;
  for (int i = 0; i < width * height; ++i) {
    for (int c = 0; c < 3; ++c) {
      if (std::abs(static_cast<int>(pixels[i * 3 + c]) - expected[c]) > 1) {
        ++wrong;
        break;
      }
    }
  }
  EXPECT_EQ(wrong, 0u) << "first pixel: " << int(pixels[0]) << " " << int(pixels[1]) << " "
                       << int(pixels[2]);
  stbi_image_free(pixels);

  // The image was acquired and never presented; the swapchain may still be destroyed.
  swapchain.cleanup(false);
}

// On the simulated device, which hands images back in the order they were presented: a
// submission that signals a semaphore a present still waits on is refused until that present's
// image has been acquired again (a semaphore chosen per frame slot rather than per image).
TEST_F(SwapchainTest, SimulatedDeviceRefusesToSignalAPresentsSemaphoreBeforeItsImageReturns) {
  if (std::getenv("SOLVENNE_SIMULATED_PROFILE") == nullptr) {
    GTEST_SKIP() << "needs the simulated-device layer (scripts/simulated-device.sh)";
  }
  const QualitySettings quality;
  Swapchain swapchain(window(), context(), quality);
  swapchain.init();
  const VkDevice device = context().device;
  const VkQueue queue = context().graphicsQueue;
  VkFence acquired = VK_NULL_HANDLE;
  const VkFenceCreateInfo fenceInfo{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, 0};
  ASSERT_EQ(vkCreateFence(device, &fenceInfo, nullptr, &acquired), VK_SUCCESS);

  // An acquired image made ready to present (its contents do not matter).
  const auto acquire = [&] {
    uint32_t index = 0;
    EXPECT_EQ(vkAcquireNextImageKHR(device, windowSwapchain(swapchain), UINT64_MAX, VK_NULL_HANDLE,
                                    acquired, &index),
              VK_SUCCESS);
    vkWaitForFences(device, 1, &acquired, VK_TRUE, UINT64_MAX);
    vkResetFences(device, 1, &acquired);
    VkCommandBuffer commands = context().beginSingleTimeCommands();
    recordImageBarrier(commands, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT,
                       VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT,
                       makeImageBarrier(swapchain.images[index], VK_IMAGE_LAYOUT_UNDEFINED,
                                        VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, 0, 0,
                                        {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}));
    context().endSingleTimeCommands(commands);
    return index;
  };
  const auto signal = [&](VkSemaphore semaphore) {
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &semaphore;
    return vkQueueSubmit(queue, 1, &submit, VK_NULL_HANDLE);
  };
  const auto present = [&](uint32_t index, VkSemaphore wait) {
    VkPresentInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &wait;
    info.swapchainCount = 1;
    const VkSwapchainKHR handle = windowSwapchain(swapchain);
    info.pSwapchains = &handle;
    info.pImageIndices = &index;
    EXPECT_EQ(vkQueuePresentKHR(context().presentQueue, &info), VK_SUCCESS);
  };

  const uint32_t first = acquire();
  const VkSemaphore firstWait = swapchain.renderFinishedSemaphores[first];
  ASSERT_EQ(signal(firstWait), VK_SUCCESS);
  present(first, firstWait);
  // The next image is another one; signalling the first present's semaphore now is refused.
  uint32_t next = acquire();
  ASSERT_NE(next, first);
  EXPECT_EQ(signal(firstWait), VK_ERROR_VALIDATION_FAILED_EXT);
  // With one semaphore per image the frames go on, and once the first image is back its
  // semaphore may be signalled again.
  for (size_t frame = 0; next != first && frame <= swapchain.images.size(); ++frame) {
    ASSERT_EQ(signal(swapchain.renderFinishedSemaphores[next]), VK_SUCCESS);
    present(next, swapchain.renderFinishedSemaphores[next]);
    next = acquire();
  }
  ASSERT_EQ(next, first);
  // The validation layer above took the refused submission's signal as done, so it reports this
  // one as a second signal without a wait between.
  allowMessages(1);
  ASSERT_EQ(signal(firstWait), VK_SUCCESS);
  present(first, firstWait);

  vkQueueWaitIdle(queue);
  vkDestroyFence(device, acquired, nullptr);
  swapchain.cleanup(false);
}

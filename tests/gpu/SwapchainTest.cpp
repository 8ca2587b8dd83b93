#include "tests/gpu/GpuTest.h"

#include "vulkan/Swapchain.h"

#include <GLFW/glfw3.h>

#include <vector>

class SwapchainTest : public GpuTest {};

TEST_F(SwapchainTest, InitCreatesOneRenderFinishedSemaphorePerImageAndTwoOfEachPerSlot) {
  Swapchain swapchain(window(), context());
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
  Swapchain swapchain(window(), context());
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
  Swapchain swapchain(window(), context());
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
  // The framebuffers were made with the new size and the persistent render pass; a wrong
  // attachment order or size would be reported by the validation layer.
  EXPECT_EQ(swapchain.framebuffers.size(), swapchain.images.size());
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

TEST_F(SwapchainTest, MainPassClearsAndResolvesIntoTheSwapchainImage) {
  Swapchain swapchain(window(), context());
  swapchain.init();

  VkCommandBuffer commandBuffer = context().beginSingleTimeCommands();
  std::vector<VkClearValue> clears(2);
  clears[0].color = {{0.0f, 0.0f, 0.0f, 1.0f}};
  clears[1].depthStencil = {1.0f, 0};
  VkRenderPassBeginInfo beginInfo{};
  beginInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
  beginInfo.renderPass = swapchain.renderPass;
  beginInfo.framebuffer = swapchain.framebuffers[0];
  beginInfo.renderArea = {{0, 0}, swapchain.extent};
  beginInfo.clearValueCount = 2;
  beginInfo.pClearValues = clears.data();
  vkCmdBeginRenderPass(commandBuffer, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
  vkCmdEndRenderPass(commandBuffer);
  context().endSingleTimeCommands(commandBuffer);

  swapchain.cleanup(false);
}

#include "vulkan/ShadowMap.h"
#include "renderer/ShadowRedraw.h"
#include "tests/gpu/GpuTest.h"
#include "tests/gpu/SampleImage.h"
#include "vulkan/CreateInfos.h"
#include "vulkan/Swapchain.h"

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

namespace {

class ShadowMapTest : public GpuTest {};

// The map is created, cleared through its own render pass (which leaves it in the depth
// read-only layout its descriptor names) and destroyed, all without a layer message.
TEST_F(ShadowMapTest, CreatesA2048DepthTargetThatItsRenderPassClears) {
  ShadowMap shadowMap(&context());
  shadowMap.create();

  EXPECT_EQ(shadowMap.format, context().findDepthFormat());
  EXPECT_EQ(shadowMap.format, VK_FORMAT_D32_SFLOAT); // the software driver supports it
  EXPECT_EQ(shadowMap.extent.width, 2048u);
  EXPECT_EQ(shadowMap.extent.height, 2048u);
  EXPECT_EQ(shadowMap.extent.depth, 1u);
  EXPECT_EQ(shadowMap.descriptorInfo.sampler, shadowMap.sampler);
  EXPECT_EQ(shadowMap.descriptorInfo.imageView, shadowMap.imageView);
  EXPECT_EQ(shadowMap.descriptorInfo.imageLayout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL);
  for (auto handle :
       {reinterpret_cast<void*>(shadowMap.renderPass),
        reinterpret_cast<void*>(shadowMap.framebuffer), reinterpret_cast<void*>(shadowMap.image)}) {
    EXPECT_NE(handle, nullptr);
  }

  // Creation already cleared the map to 1; another depth shows that the pass clears and stores,
  // and leaves the map in the layout its descriptor names.
  VkCommandBuffer commandBuffer = context().beginSingleTimeCommands();
  VkClearValue clear{};
  clear.depthStencil = {0.25f, 0};
  beginRenderPass(commandBuffer, shadowMap.renderPass, shadowMap.framebuffer,
                  {shadowMap.extent.width, shadowMap.extent.height}, &clear, 1);
  vkCmdEndRenderPass(commandBuffer);
  context().endSingleTimeCommands(commandBuffer);
  const std::string spirv = compileTestShader("depth_sample.comp", scratchDir());
  for (float depth : sampleImage(context(), shadowMap.descriptorInfo, spirv, 5)) {
    EXPECT_EQ(depth, 0.25f);
  }

  shadowMap.destroy();
  EXPECT_EQ(shadowMap.renderPass, VK_NULL_HANDLE);
  EXPECT_EQ(shadowMap.framebuffer, VK_NULL_HANDLE);
  EXPECT_EQ(shadowMap.sampler, VK_NULL_HANDLE);
  EXPECT_EQ(shadowMap.imageView, VK_NULL_HANDLE);
  EXPECT_EQ(shadowMap.memory, VK_NULL_HANDLE);
  EXPECT_EQ(shadowMap.image, VK_NULL_HANDLE);
  shadowMap.destroy();
}

// Shadows may be switched off before the first frame, so the main pass samples a map that no
// shadow pass has written: it is readable from creation on, in its descriptor's layout, and
// holds the far plane everywhere (nothing in shadow).
TEST_F(ShadowMapTest, ANewMapReadsAsUnshadowedWithoutAShadowPass) {
  ShadowMap shadowMap(&context());
  shadowMap.create();
  const std::string spirv = compileTestShader("depth_sample.comp", scratchDir());
  const std::vector<float> depths = sampleImage(context(), shadowMap.descriptorInfo, spirv, 5);
  for (float depth : depths) {
    EXPECT_EQ(depth, 1.0f);
  }
  shadowMap.destroy();
}

// The map is drawn once and not again while nothing it depends on changes, including a
// rebuild for other settings that keeps it; a rebuild for another size makes a new map, which
// starts out cleared, and a caster that moves: both are drawn again.
TEST_F(ShadowMapTest, IsDrawnAgainOnlyWhenRemadeOrACasterMoves) {
  QualitySettings quality;
  Swapchain swapchain(window(), context(), quality);
  swapchain.init();
  const std::vector<glm::mat4> casters = {glm::mat4(1.0f),
                                          glm::translate(glm::mat4(1.0f), {1.0f, 2.0f, 3.0f})};
  ShadowRedraw redraw;
  EXPECT_TRUE(redraw.needed(swapchain.shadowMap.generation(), casters)) << "never drawn";
  redraw.drawn(swapchain.shadowMap.generation(), casters);
  EXPECT_FALSE(redraw.needed(swapchain.shadowMap.generation(), casters)) << "nothing changed";

  quality.sampleShading = false;
  swapchain.rebuild();
  EXPECT_FALSE(redraw.needed(swapchain.shadowMap.generation(), casters))
      << "a rebuild that keeps the map";

  quality.shadowMapSize = 1024;
  swapchain.rebuild();
  ASSERT_EQ(swapchain.shadowMap.extent.width, 1024u);
  EXPECT_TRUE(redraw.needed(swapchain.shadowMap.generation(), casters)) << "another size";
  redraw.drawn(swapchain.shadowMap.generation(), casters);
  EXPECT_FALSE(redraw.needed(swapchain.shadowMap.generation(), casters)) << "drawn at 1024";

  std::vector<glm::mat4> moved = casters;
  moved[1] = glm::translate(moved[1], {0.0f, 0.001f, 0.0f});
  EXPECT_TRUE(redraw.needed(swapchain.shadowMap.generation(), moved)) << "a caster moved";
  swapchain.cleanup(false);
}

} // namespace

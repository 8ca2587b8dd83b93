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

// A rebuild for other settings keeps the map, so the map once drawn is not drawn again; a
// rebuild for another size makes a new map, which starts out cleared and is drawn again. (Every
// other input of the decision: tests/unit/ShadowRedrawTest.cpp.)
TEST_F(ShadowMapTest, IsDrawnAgainOnlyWhenRemade) {
  QualitySettings quality;
  Swapchain swapchain(window(), context(), quality);
  swapchain.init();
  const std::vector<glm::mat4> casters = {glm::mat4(1.0f),
                                          glm::translate(glm::mat4(1.0f), {1.0f, 2.0f, 3.0f})};
  const auto inputs = [&] { return ShadowInputs{swapchain.shadowMap.generation(), 1, casters}; };
  ShadowRedraw redraw;
  EXPECT_TRUE(redraw.needed(inputs())) << "never drawn";
  redraw.drawn(inputs());
  EXPECT_FALSE(redraw.needed(inputs())) << "nothing changed";

  quality.sampleShading = false;
  swapchain.rebuild();
  EXPECT_FALSE(redraw.needed(inputs())) << "a rebuild that keeps the map";

  quality.shadowMapSize = 1024;
  swapchain.rebuild();
  ASSERT_EQ(swapchain.shadowMap.extent.width, 1024u);
  EXPECT_TRUE(redraw.needed(inputs())) << "another size";
  redraw.drawn(inputs());
  EXPECT_FALSE(redraw.needed(inputs())) << "drawn at 1024";
  swapchain.cleanup(false);
}

} // namespace

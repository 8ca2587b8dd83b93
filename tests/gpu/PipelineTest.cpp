#include "tests/gpu/GpuTest.h"
#include "tests/gpu/SampleImage.h"

#include "resources/Buffer.h"

#include "vulkan/Descriptors.h"
#include "vulkan/GraphicsPipeline.h"
#include "vulkan/ShaderModule.h"
#include "vulkan/Swapchain.h"

#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

namespace {

std::string testShader(const std::string& name) {
  return std::string(SOLVENNE_TEST_SHADER_DIR) + "/" + name + ".spv";
}

void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

std::string messageOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  return "(no error)";
}

} // namespace

class PipelineTest : public GpuTest {
protected:
  void SetUp() override {
    GpuTest::SetUp();
    swapchain = std::make_unique<Swapchain>(window(), context());
    swapchain->init();
    layout = std::make_unique<DescriptorSetLayout>(&context());
    layout->addBinding(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT, 1);
    layout->create();
  }

  void TearDown() override {
    layout->destroy();
    swapchain->cleanup(false);
    GpuTest::TearDown();
  }

  PipelineConfig flatConfig() const {
    PipelineConfig config;
    config.setLayout = layout.get();
    config.vertexShaderPath = testShader("flat.vert");
    config.fragmentShaderPath = testShader("flat.frag");
    config.bindingDescription = {0, 12, VK_VERTEX_INPUT_RATE_VERTEX};
    config.attributeDescriptions = {{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}};
    return config;
  }

  std::unique_ptr<Swapchain> swapchain;
  std::unique_ptr<DescriptorSetLayout> layout;
};

TEST_F(PipelineTest, BuildsForTheMainPassWithAndWithoutTessellationAndForADepthOnlyPass) {
  PipelineConfig plain = flatConfig();

  PipelineConfig tessellated = flatConfig();
  tessellated.vertexShaderPath = testShader("patch.vert");
  tessellated.tessControlShaderPath = testShader("patch.tesc");
  tessellated.tessEvalShaderPath = testShader("patch.tese");
  tessellated.bindingDescription = {0, 8, VK_VERTEX_INPUT_RATE_VERTEX};
  tessellated.attributeDescriptions = {{0, 0, VK_FORMAT_R32G32_SFLOAT, 0}};
  tessellated.topology = VK_PRIMITIVE_TOPOLOGY_PATCH_LIST;
  tessellated.frontFace = VK_FRONT_FACE_CLOCKWISE;

  PipelineConfig wireframe = tessellated;
  wireframe.wireframe = true;

  PipelineConfig depthOnly = flatConfig();
  depthOnly.cullMode = VK_CULL_MODE_NONE;
  depthOnly.depthClamp = true;
  depthOnly.depthBias = true;
  depthOnly.shadowPass = true;
  depthOnly.fragmentShaderPath = testShader("depth.frag");

  PipelineConfig blended = flatConfig();
  blended.vertexShaderPath = testShader("point.vert");
  blended.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
  blended.blend = true;
  blended.depthWrite = false;

  for (const PipelineConfig* config : {&plain, &tessellated, &wireframe, &depthOnly, &blended}) {
    GraphicsPipeline pipeline(context(), *swapchain);
    pipeline.build(*config);
    EXPECT_NE(pipeline.pipeline, VK_NULL_HANDLE);
    EXPECT_NE(pipeline.layout, VK_NULL_HANDLE);
    EXPECT_EQ(pipeline.setLayout, layout.get());
    pipeline.destroy();
    EXPECT_EQ(pipeline.pipeline, VK_NULL_HANDLE);
  }
}

// A pipeline with depth bias takes the factors recorded with vkCmdSetDepthBias: a flat quad at
// depth 0.5 drawn with a constant factor of 2^20 lands 2^20 * 2^-24 = 1/16 deeper in the shadow
// map. Without the dynamic state the factors fixed at creation (zero) would apply, and the layer
// reports the set call at the draw (the software driver applies it all the same).
TEST_F(PipelineTest, ShadowPassRecordsItsDepthBiasAsDynamicState) {
  PipelineConfig depthOnly = flatConfig();
  depthOnly.cullMode = VK_CULL_MODE_NONE;
  depthOnly.depthBias = true;
  depthOnly.shadowPass = true;
  depthOnly.fragmentShaderPath = testShader("depth.frag");
  GraphicsPipeline pipeline(context(), *swapchain);
  pipeline.build(depthOnly);

  const float quad[6][3] = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f},
                            {-1, -1, 0.5f}, {1, 1, 0.5f},  {-1, 1, 0.5f}};
  Buffer vertices(&context());
  vertices.init(quad, sizeof(quad), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);

  ShadowMap& shadowMap = swapchain->shadowMap;
  const uint32_t size = shadowMap.extent.width;
  VkCommandBuffer commandBuffer = context().beginSingleTimeCommands();
  VkClearValue clear{};
  clear.depthStencil = {1.0f, 0};
  beginRenderPass(commandBuffer, shadowMap.renderPass, shadowMap.framebuffer, {size, size}, &clear,
                  1);
  vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
  VkViewport viewport{0, 0, static_cast<float>(size), static_cast<float>(size), 0, 1};
  VkRect2D scissor{{0, 0}, {size, size}};
  vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
  vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
  vkCmdSetDepthBias(commandBuffer, 1048576.0f, 0.0f, 0.0f);
  const VkDeviceSize offset = 0;
  vkCmdBindVertexBuffers(commandBuffer, 0, 1, &vertices.buffer, &offset);
  vkCmdDraw(commandBuffer, 6, 1, 0, 0);
  vkCmdEndRenderPass(commandBuffer);
  context().endSingleTimeCommands(commandBuffer);

  const std::string spirv = compileTestShader("depth_sample.comp", scratchDir());
  for (float depth : sampleImage(context(), shadowMap.descriptorInfo, spirv, 5)) {
    EXPECT_NEAR(depth, 0.5625f, 0.001f);
  }
  vertices.destroy();
  pipeline.destroy();
}

TEST_F(PipelineTest, ShaderFileErrors) {
  const std::string dir = scratchDir();
  writeBytes(dir + "/text.spv", "this is not SPIR-V at all");
  writeBytes(dir + "/empty.spv", "");
  writeBytes(dir + "/odd.spv", std::string("\x03\x02\x23\x07\x00", 5));
  writeBytes(dir + "/magic.spv", std::string("\x04\x02\x23\x07\x00\x00\x00\x00", 8));

  struct Case {
    const char* name;
    std::string vertex;
    std::string fragment;
    std::string message;
  };
  const std::string flatVertex = testShader("flat.vert");
  const std::string flatFragment = testShader("flat.frag");
  const std::vector<Case> cases = {
      {"missing vertex file", dir + "/missing.spv", flatFragment, "failed to open file!"},
      {"missing fragment file", flatVertex, dir + "/missing.spv", "failed to open file!"},
      {"no vertex path", "", flatFragment, "Vertex shader stage source must be provided!"},
      {"no fragment path", flatVertex, "", "Fragment shader stage source must be provided!"},
      {"text instead of SPIR-V", dir + "/text.spv", flatFragment,
       "Failed to create shader module!"},
      {"empty file", flatVertex, dir + "/empty.spv", "Failed to create shader module!"},
      {"size not a multiple of four", dir + "/odd.spv", flatFragment,
       "Failed to create shader module!"},
      {"wrong magic number", flatVertex, dir + "/magic.spv", "Failed to create shader module!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PipelineConfig config = flatConfig();
    config.vertexShaderPath = c.vertex;
    config.fragmentShaderPath = c.fragment;
    GraphicsPipeline pipeline(context(), *swapchain);
    EXPECT_EQ(messageOf([&] { pipeline.build(config); }), c.message);
    EXPECT_EQ(pipeline.pipeline, VK_NULL_HANDLE);
  }
}

TEST(ReadFile, ReturnsTheWholeFile) {
  const std::string path = ::testing::TempDir() + "/solvenne-readfile.bin";
  const std::string bytes("\x00\x01\x02\xff spirv", 10);
  writeBytes(path, bytes);
  const std::vector<char> read = readFile(path);
  EXPECT_EQ(std::string(read.begin(), read.end()), bytes);
  EXPECT_EQ(messageOf([] { readFile("/nonexistent/solvenne.spv"); }), "failed to open file!");
}

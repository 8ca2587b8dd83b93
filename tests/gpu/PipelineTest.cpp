#include "tests/gpu/GpuTest.h"
#include "tests/gpu/SampleImage.h"

#include "resources/Buffer.h"

#include "vulkan/Descriptors.h"
#include "vulkan/GraphicsPipeline.h"
#include "vulkan/ShaderModule.h"
#include "vulkan/ShadowMap.h"
#include "vulkan/Swapchain.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/glm.hpp>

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
    swapchain = std::make_unique<Swapchain>(window(), context(), quality);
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

  // Clears the shadow map (the swapchain's unless another is given) to depth 1 and draws the
  // triangles of `vertices` (x, y, depth) into it with the given constant depth-bias factor.
  void renderShadowMap(const GraphicsPipeline& pipeline, const Buffer& vertices,
                       uint32_t vertexCount, float depthBiasConstant, ShadowMap* map = nullptr) {
    ShadowMap& shadowMap = map != nullptr ? *map : swapchain->shadowMap;
    const uint32_t size = shadowMap.extent.width;
    VkCommandBuffer commandBuffer = context().beginSingleTimeCommands();
    VkClearValue clear{};
    clear.depthStencil = {1.0f, 0};
    beginRenderPass(commandBuffer, shadowMap.renderPass, shadowMap.framebuffer, {size, size},
                    &clear, 1);
    vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
    VkViewport viewport{0, 0, static_cast<float>(size), static_cast<float>(size), 0, 1};
    VkRect2D scissor{{0, 0}, {size, size}};
    vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
    vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
    vkCmdSetDepthBias(commandBuffer, depthBiasConstant, 0.0f, 0.0f);
    const VkDeviceSize offset = 0;
    vkCmdBindVertexBuffers(commandBuffer, 0, 1, &vertices.buffer, &offset);
    vkCmdDraw(commandBuffer, vertexCount, 1, 0, 0);
    vkCmdEndRenderPass(commandBuffer);
    context().endSingleTimeCommands(commandBuffer);
  }

  PipelineConfig depthOnlyConfig() const {
    PipelineConfig config = flatConfig();
    config.cullMode = VK_CULL_MODE_NONE;
    config.depthBias = true;
    config.shadowPass = true;
    config.fragmentShaderPath = testShader("depth.frag");
    return config;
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

  QualitySettings quality;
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
  GraphicsPipeline pipeline(context(), *swapchain);
  pipeline.build(depthOnlyConfig());

  const float quad[6][3] = {{-1, -1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f},
                            {-1, -1, 0.5f}, {1, 1, 0.5f},  {-1, 1, 0.5f}};
  Buffer vertices(&context());
  vertices.init(quad, sizeof(quad), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  renderShadowMap(pipeline, vertices, 6, 1048576.0f);

  const std::string spirv = compileTestShader("depth_sample.comp", scratchDir());
  for (float depth : sampleImage(context(), swapchain->shadowMap.descriptorInfo, spirv, 5)) {
    EXPECT_NEAR(depth, 0.5625f, 0.001f);
  }
  vertices.destroy();
  pipeline.destroy();
}

// The sun shadow filter of the lit shaders, read from a real shadow map with two square casters
// at depth 0.25 in front of receivers at depth 0.5, at points across their edges and corners.
// Its 3x3 bilinear filter covers 4x4 texels with weights (1 - f, 1, 1, f) on each axis; it may
// skip the two off-diagonal 2x2 blocks where the two diagonal blocks agree, and only there.
// Compared with the whole filter worked out here from the texels the casters cover, on a map of
// the standard size and on one of half that size, whose texels are twice as wide: the same points
// and casters there give the filter of the map's own texels, so its edges stay where the larger
// map puts them.
TEST_F(PipelineTest, ShadowFilterWeighsTheTexelsAroundThePoint) {
  GraphicsPipeline pipeline(context(), *swapchain);
  pipeline.build(depthOnlyConfig());
  // Casters over texels [lo, hi) of a 2048-texel map on both axes: texel centres (i + 0.5) / 2048.
  // Each bound is even, so on the 1024-texel map they cover texels [lo / 2, hi / 2).
  struct Square {
    int lo;
    int hi;
  };
  const Square casters[2] = {{896, 1024}, {1200, 1328}};
  std::vector<float> triangles;
  for (const Square& square : casters) {
    float a = 2.0f * (static_cast<float>(square.lo) - 0.3f) / 2048.0f - 1.0f;
    float b = 2.0f * (static_cast<float>(square.hi) - 0.3f) / 2048.0f - 1.0f;
    for (float v : {a, a, 0.25f, b, a, 0.25f, b, b, 0.25f, a, a, 0.25f, b, b, 0.25f, a, b, 0.25f}) {
      triangles.push_back(v);
    }
  }
  Buffer vertices(&context());
  vertices.init(triangles.data(), triangles.size() * sizeof(float),
                VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);

  for (const uint32_t size : {2048u, 1024u}) {
    SCOPED_TRACE(std::to_string(size) + " texels");
    QualitySettings sized;
    sized.shadowMapSize = size;
    ShadowMap map(&context(), &sized);
    map.create();
    renderShadowMap(pipeline, vertices, static_cast<uint32_t>(triangles.size() / 3), 0.0f, &map);
    const std::vector<float> visibility =
        sampleImage(context(), map.descriptorInfo, testShader("shadow_filter.comp"), 128);
    map.destroy();

    const int per = 2048 / static_cast<int>(size); // texels of the 2048 map in one of this map
    auto lit = [&](int x, int y) {
      for (const Square& square : casters) {
        if (x >= square.lo / per && x < square.hi / per && y >= square.lo / per &&
            y < square.hi / per) {
          return 0.0f;
        }
      }
      return 1.0f;
    };
    int partial = 0;
    int skipped = 0;
    for (int i = 0; i < 128; ++i) {
      SCOPED_TRACE("point " + std::to_string(i));
      const int line = i / 32;
      const float t = -4.0f + 0.25f * static_cast<float>(i % 32);
      // The point in the 2048 map's texels (centres at whole numbers), then in this map's.
      const glm::vec2 point = line == 0   ? glm::vec2(1023.5f + t, 960.3f)
                              : line == 1 ? glm::vec2(960.3f, 1023.5f + t)
                              : line == 2 ? glm::vec2(1023.5f + t, 1023.5f + t)
                                          : glm::vec2(1199.5f - t, 1327.5f + t);
      const glm::vec2 texel = (point + 0.5f) / static_cast<float>(per) - 0.5f;
      const glm::vec2 base = glm::floor(texel);
      const glm::vec2 f = texel - base;
      const float wx[4] = {1.0f - f.x, 1.0f, 1.0f, f.x};
      const float wy[4] = {1.0f - f.y, 1.0f, 1.0f, f.y};
      float whole = 0.0f;
      bool diagonalAgrees = true;
      const float first = lit(static_cast<int>(base.x) - 1, static_cast<int>(base.y) - 1);
      for (int row = 0; row < 4; ++row) {
        for (int column = 0; column < 4; ++column) {
          const float l =
              lit(static_cast<int>(base.x) - 1 + column, static_cast<int>(base.y) - 1 + row);
          whole += wx[column] * wy[row] * l;
          if ((column < 2) == (row < 2)) {
            diagonalAgrees = diagonalAgrees && l == first;
          }
        }
      }
      whole /= 9.0f;
      const float expected = diagonalAgrees ? first : whole;
      EXPECT_NEAR(visibility[i], expected, 1e-4f) << "whole filter " << whole;
      // Skipping changes a fringe point by at most one off-diagonal 2x2 block, all a square
      // caster's corner can cover without touching the diagonal: weights up to 2 x 2 of 9.
      EXPECT_LE(std::fabs(expected - whole), 4.0f / 9.0f + 1e-4f);
      partial += whole > 0.01f && whole < 0.99f ? 1 : 0;
      skipped += expected != whole ? 1 : 0;
    }
    // The points cross the casters' edges, and some fringe points of the second caster's corner
    // are skipped.
    EXPECT_GT(partial, 40);
    EXPECT_GT(skipped, 0);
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

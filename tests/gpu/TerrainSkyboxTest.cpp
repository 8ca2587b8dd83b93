/*
 * Checks terrain and sky resources without drawing a frame: buffer sizes, texture loading,
 * descriptor writes, uniform contents and repeated destruction. The fixture writes small images to
 * a scratch directory, creates the two set layouts and their pools, and prepares lighting, uniform
 * buffers and a shadow map. Both tests then take the same path: init inside the scratch directory,
 * size checks, descriptor writes per frame slot, an update checked through mapped memory, and
 * destroy called twice.
 */
#include "tests/gpu/GpuTest.h"
#include "tests/gpu/ResourceReadback.h"

#include "resources/TextureCache.h"
#include "scene/Camera.h"
#include "scene/LightingState.h"
#include "scene/Skybox.h"
#include "scene/Terrain.h"
#include "scene/UniformBuffers.h"
#include "vulkan/Constants.h"
#include "vulkan/Descriptors.h"
#include "vulkan/GraphicsPipeline.h"
#include "vulkan/ShadowMap.h"
#include "vulkan/Swapchain.h"

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// The sky and the terrain with their real descriptor set layouts and the texture files they
// read, written into a scratch directory. No graphics pipeline is built: the sets only need the
// layouts.
class TerrainSkyboxTest : public GpuTest {
protected:
  // The image files must be on disk and the cache must have its context before a test calls init
  // on the terrain or the sky, since that is where the textures are loaded.
  void SetUp() override {
    GpuTest::SetUp();
    dataDir = scratchDir();
    for (const char* name :
         {"sand_height.png", "sand_normal_map.png", "sand_albedo.jpg", "sand_normal.jpg"}) {
      writeFixture("textures/sand/" + std::string(name), 40);
    }
    for (const char* name : {"nx.png", "px.png", "ny.png", "py.png", "nz.png", "pz.png"}) {
      writeFixture("textures/skybox/" + std::string(name), 90);
    }
    TextureCache::instance().context = &context();

    skyLayout.addBinding(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT, 1);
    skyLayout.addBinding(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT,
                         1);
    skyLayout.create();
    skyPipeline.setLayout = &skyLayout;
    skyPool.create(skyLayout.bindingTypes(), 4);

    const VkShaderStageFlags tessellation =
        VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT | VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT;
    const VkDescriptorType ub = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    const VkDescriptorType cis = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
    const VkShaderStageFlags fragment = VK_SHADER_STAGE_FRAGMENT_BIT;
    // Bindings follow the order of these calls: 0 to 5 are uniform buffers, with an array of two
    // at binding 3, and 6 to 10 are image samplers. Moving a line renumbers those after it, and
    // the writes in Terrain would no longer match.
    terrainLayout.addBinding(ub, tessellation, 1);
    terrainLayout.addBinding(ub, fragment, 1);
    terrainLayout.addBinding(ub, fragment, 1);
    terrainLayout.addBinding(ub, fragment, 2);
    terrainLayout.addBinding(ub, fragment, 1);
    terrainLayout.addBinding(ub, fragment, 1);
    terrainLayout.addBinding(cis, VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, 1);
    terrainLayout.addBinding(cis, fragment, 1);
    terrainLayout.addBinding(cis, fragment, 1);
    terrainLayout.addBinding(cis, fragment, 1);
    terrainLayout.addBinding(cis, fragment, 1);
    terrainLayout.create();
    terrainPipeline.setLayout = &terrainLayout;
    terrainPool.create(terrainLayout.bindingTypes(), 4);

    // The lighting state is passed to the uniform buffers' init, so it is set up first.
    lighting.init();
    uniformBuffers.init(kFramesInFlight, context(), lighting);
    // Creating the map fills in the descriptorInfo that the terrain test writes into its sets.
    shadowMap.create();
  }

  // Waits for the device first, because Vulkan forbids destroying objects still in use. The
  // texture cache is a singleton that outlives the fixture, so it is emptied here, before its
  // textures' device can go. The base class comes last, as the calls above still need the context.
  void TearDown() override {
    vkDeviceWaitIdle(context().device);
    TextureCache::instance().destroyAll();
    shadowMap.destroy();
    uniformBuffers.destroy();
    terrainPool.destroy();
    skyPool.destroy();
    terrainLayout.destroy();
    skyLayout.destroy();
    GpuTest::TearDown();
  }

  // A small RGB image at path under the scratch directory.
  void writeFixture(const std::string& path, uint8_t shade) {
    // The path keeps its textures/ prefix, so a relative load finds the file once the scratch
    // directory is the working directory.
    const std::filesystem::path file = std::filesystem::path(dataDir) / path;
    std::filesystem::create_directories(file.parent_path());
    writeImage(file.string(), 4, 4, 3, solidTexels(4, 4, 3, {shade, 128, 255}));
  }

  std::string dataDir;
  const QualitySettings quality{};
  // Members are initialised in declaration order: quality must stand before the swapchain, and the
  // swapchain before the two pipelines that take it. The fixture never calls init on the
  // swapchain; it is there for the pipeline constructors.
  Swapchain swapchain{window(), context(), quality};
  GraphicsPipeline skyPipeline{context(), swapchain};
  GraphicsPipeline terrainPipeline{context(), swapchain};
  DescriptorSetLayout skyLayout{&context()};
  DescriptorSetLayout terrainLayout{&context()};
  DescriptorPool skyPool{&context()};
  DescriptorPool terrainPool{&context()};
  LightingState lighting;
  UniformBuffers uniformBuffers;
  ShadowMap shadowMap{&context()};
};

} // namespace

TEST_F(TerrainSkyboxTest, TerrainBuffersTexturesAndDescriptors) {
  Terrain terrain(&context(), &terrainPipeline, 4096.0f, 127);
  {
    // The textures are looked up by relative path, so the working directory is switched for the
    // scope of init.
    WorkingDirectory inData(dataDir);
    terrain.init(&terrainPool, kFramesInFlight);
  }
  // The sizes fit a grid of 127 + 1 = 128 cells a side: 129 * 129 vertices of 8 bytes make 133128,
  // and 128 * 128 cells of 16 bytes, room for four 32-bit indices, make 262144.
  EXPECT_EQ(terrain.vertexBuffer.size, 133128u);
  EXPECT_EQ(terrain.vertexBuffer.usage, VkBufferUsageFlags{VK_BUFFER_USAGE_VERTEX_BUFFER_BIT});
  EXPECT_EQ(terrain.indexBuffer.size, 262144u);
  EXPECT_EQ(terrain.indexBuffer.usage, VkBufferUsageFlags{VK_BUFFER_USAGE_INDEX_BUFFER_BIT});
  // These are assertions, not expectations, because the loop below indexes both lists.
  ASSERT_EQ(terrain.frameUniformBuffers.size(), 2u);
  ASSERT_EQ(terrain.surfaceUniformBuffers.size(), 2u);
  for (uint32_t slot = 0; slot < 2; ++slot) {
    EXPECT_EQ(terrain.frameUniformBuffers[slot].size, 144u);
    EXPECT_EQ(terrain.surfaceUniformBuffers[slot].size, 144u);
    // init has already copied the surface parameters into both slots; the first 64 of the 144
    // bytes are compared.
    EXPECT_EQ(std::memcmp(terrain.surfaceMapped[slot], &terrain.surfaceParams, 64), 0);
  }
  ASSERT_EQ(terrain.descriptorSet->sets.size(), 2u);

  // The four sand textures are the cache's, under their fixed names.
  const auto& cached = TextureCache::instance().textures;
  // at() throws on a missing key, so a texture cached under another path fails the test.
  EXPECT_EQ(terrain.heightMap, cached.at("textures/sand/sand_height.png"));
  EXPECT_EQ(terrain.normalMap, cached.at("textures/sand/sand_normal_map.png"));
  EXPECT_EQ(terrain.albedo, cached.at("textures/sand/sand_albedo.jpg"));
  EXPECT_EQ(terrain.detailNormal, cached.at("textures/sand/sand_normal.jpg"));

  // Every binding of both sets is written; the layer reports any mismatch of type or count.
  for (uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
    terrain.writeDescriptors(uniformBuffers, &shadowMap.descriptorInfo, slot);
    EXPECT_TRUE(terrain.descriptorSet->pendingWrites.empty());
  }

  Camera camera;
  camera.position = glm::vec3(10.0f, 5.0f, -3.0f);
  // Slot 1 is updated and read back, which shows that the slot argument is followed. The camera's
  // height of 5 is dropped, leaving (10, -3), and the cell size is 4096 / 128 = 32.
  terrain.update(camera, lighting, 1);
  TerrainFrameUniform frame{};
  std::memcpy(&frame, terrain.frameMapped[1], sizeof(frame));
  EXPECT_EQ(frame.cameraXZ, glm::vec2(10.0f, -3.0f));
  EXPECT_FLOAT_EQ(frame.cellSize, 32.0f);

  terrain.destroy();
  EXPECT_EQ(terrain.vertexBuffer.buffer, VK_NULL_HANDLE);
  EXPECT_EQ(terrain.indexBuffer.buffer, VK_NULL_HANDLE);
  EXPECT_TRUE(terrain.frameUniformBuffers.empty());
  // A second destroy must cope with null handles and empty lists.
  terrain.destroy();
}

TEST_F(TerrainSkyboxTest, SkyboxBuffersAndDescriptors) {
  Skybox skybox(&context(), &skyPipeline);
  {
    WorkingDirectory inData(dataDir);
    skybox.init(&skyPool, kFramesInFlight);
  }
  EXPECT_NE(skybox.cubemap.image, VK_NULL_HANDLE);
  // The sizes fit a cube: 8 corners of 16 bytes make 128, and 12 triangles of three 32-bit indices
  // make 144. A slot's 64 bytes hold one 4x4 float matrix.
  EXPECT_EQ(skybox.vertexBuffer.size, 128u);
  EXPECT_EQ(skybox.indexBuffer.size, 144u);
  ASSERT_EQ(skybox.uniformBuffers.size(), 2u);
  for (const Buffer& buffer : skybox.uniformBuffers) {
    EXPECT_EQ(buffer.size, 64u);
  }
  for (uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
    skybox.writeDescriptors(slot);
    EXPECT_TRUE(skybox.descriptorSet->pendingWrites.empty());
  }
  // A diagonal of 2 differs from both a zeroed buffer and an identity matrix, so neither could
  // pass for the update.
  const glm::mat4 matrix(2.0f);
  skybox.update(matrix, 0);
  EXPECT_EQ(std::memcmp(skybox.mapped[0], &matrix, sizeof(matrix)), 0);

  skybox.destroy();
  // Unlike the terrain's textures, which the cache holds, the cubemap is released by the skybox
  // itself.
  EXPECT_EQ(skybox.cubemap.image, VK_NULL_HANDLE);
  EXPECT_EQ(skybox.vertexBuffer.buffer, VK_NULL_HANDLE);
  skybox.destroy();
}

/*
 * Draws a height-mapped ground from a flat grid of 2D vertices. The constructor builds the grid
 * and the constant parameters in memory; init uploads them, makes two uniform buffers per frame
 * slot and fetches the four maps from the texture cache. writeDescriptors needs those maps and
 * buffers, so it comes after init. update then rewrites only the slot's frame record from the
 * camera and the light, and draw binds that slot's set.
 */
#include "scene/Terrain.h"

#include "resources/TextureCache.h"
#include "scene/Camera.h"
#include "scene/LightingState.h"
#include "scene/TerrainGrid.h"
#include "scene/UniformBuffers.h"
#include "shared_constants.h"

#include <array>
#include <cstring>
#include <utility>

// init computes the upload size as 8 bytes per vertex, two packed floats.
static_assert(sizeof(glm::vec2) == 8);
// init copies a whole MaterialParams into a buffer of kSurfaceBlockSize bytes, so the block must
// be at least that large.
static_assert(sizeof(MaterialParams) <= Terrain::kSurfaceBlockSize);

Terrain::Terrain(DeviceContext* context, GraphicsPipeline* pipeline, float size,
                 int32_t subdivisions)
    : context(context), pipeline(pipeline), vertexBuffer(context), indexBuffer(context),
      subdivisions(subdivisions), size(size) {
  frame.shaderConstant = kShaderConstant;
  surfaceParams.ambient = glm::vec4(0.5f, 0.5f, 0.5f, 1.0f);
  surfaceParams.diffuse = glm::vec4(1.0f);
  surfaceParams.specular = glm::vec4(1.0f);
  surfaceParams.shininess = 1.0f;

  // The two vectors are moved out of the grid to avoid copying them; cellSize is a separate member
  // and is still valid afterwards.
  TerrainGrid grid = makeTerrainGrid(size, subdivisions);
  vertices = std::move(grid.vertices);
  indices = std::move(grid.indices);
  frame.cellSize = grid.cellSize;
}

void Terrain::init(DescriptorPool* pool, uint32_t frames) {
  descriptorSet = std::make_unique<DescriptorSet>(context, pool, pipeline, nullptr);
  descriptorSet->allocate(static_cast<int32_t>(frames));

  for (uint32_t slot = 0; slot < frames; ++slot) {
    appendUniformBuffer(context, kFrameBlockSize, frameUniformBuffers, frameMapped);
    appendUniformBuffer(context, kSurfaceBlockSize, surfaceUniformBuffers, surfaceMapped);
    // The surface parameters are written only here, once per slot. Changing surfaceParams after
    // init does not reach the buffers.
    std::memcpy(surfaceMapped[slot], &surfaceParams, sizeof(MaterialParams));
  }

  vertexBuffer.init(vertices.data(), vertices.size() * sizeof(glm::vec2),
                    VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  indexBuffer.init(indices.data(), indices.size() * sizeof(uint32_t),
                   VK_BUFFER_USAGE_INDEX_BUFFER_BIT);

  TextureCache& cache = TextureCache::instance();
  heightMap = cache.get(kTerrainImageFiles[0], false);
  normalMap = cache.get(kTerrainImageFiles[1], false);
  albedo = cache.get(kTerrainImageFiles[2], true);
  detailNormal = cache.get(kTerrainImageFiles[3], false);

  descriptorSet->setName("terrain descriptor set");
  nameSlots(frameUniformBuffers, "terrain frame uniform buffer");
  nameSlots(surfaceUniformBuffers, "terrain surface uniform buffer");
  vertexBuffer.setName("terrain grid vertex buffer");
  indexBuffer.setName("terrain grid index buffer");
  heightMap->setName("terrain height map");
  normalMap->setName("terrain normal map");
  albedo->setName("terrain albedo");
  detailNormal->setName("terrain detail normal map");
}

// shadowInfo must stay valid for the whole call, since the set holds the pointer until it is
// updated.
void Terrain::writeDescriptors(UniformBuffers& uniformBuffers,
                               const VkDescriptorImageInfo* shadowInfo, uint32_t slot) {
  // The set keeps pointers to these until the update inside uniformBuffers.writeDescriptors.
  const std::array<VkDescriptorBufferInfo, 2> bufferInfos = {
      frameUniformBuffers.at(slot).descriptorInfo(),
      surfaceUniformBuffers.at(slot).descriptorInfo()};
  const std::array<VkDescriptorImageInfo, 4> imageInfos = {
      heightMap->descriptorInfo(), normalMap->descriptorInfo(), albedo->descriptorInfo(),
      detailNormal->descriptorInfo()};

  descriptorSet->writeUniformBuffer(&bufferInfos[0], kTerrainFrameBinding, slot);
  descriptorSet->writeUniformBuffer(&bufferInfos[1], kMaterialBinding, slot);
  descriptorSet->writeCombinedImageSampler(&imageInfos[0], kTerrainHeightBinding, slot);
  descriptorSet->writeCombinedImageSampler(&imageInfos[1], kTerrainNormalMapBinding, slot);
  descriptorSet->writeCombinedImageSampler(&imageInfos[2], kTerrainAlbedoBinding, slot);
  descriptorSet->writeCombinedImageSampler(&imageInfos[3], kTerrainDetailBinding, slot);
  descriptorSet->writeCombinedImageSampler(shadowInfo, kTerrainShadowMapBinding, slot);
  uniformBuffers.writeDescriptors(*descriptorSet, slot);
  descriptorSet->update();
}

void Terrain::update(const Camera& camera, const LightingState& lighting, uint32_t slot,
                     float detail) {
  // Scaled from the constant, not from the previous value, so repeated calls do not accumulate: a
  // detail of 0.5 passed twice gives half the constant, not a quarter.
  frame.shaderConstant = kShaderConstant * detail;
  frame.viewProjection = camera.projection * camera.view;
  // The height is dropped: a camera at (3, 10, -4) gives (3, -4).
  frame.cameraXZ = glm::vec2(camera.position.x, camera.position.z);
  frame.lightSpace = lighting.lightProjection * lighting.lightView;
  std::memcpy(frameMapped.at(slot), &frame, sizeof(TerrainFrameUniform));
}

void Terrain::draw(VkCommandBuffer commandBuffer, uint32_t slot) const {
  descriptorSet->bind(commandBuffer, slot);
  drawIndexed(commandBuffer, vertexBuffer, indexBuffer, static_cast<uint32_t>(indices.size()));
}

// Releases what init created for this object alone. The four maps come from the shared texture
// cache and are left untouched.
void Terrain::destroy() {
  destroyUniformBuffers(frameUniformBuffers, frameMapped);
  destroyUniformBuffers(surfaceUniformBuffers, surfaceMapped);
  vertexBuffer.destroy();
  indexBuffer.destroy();
}

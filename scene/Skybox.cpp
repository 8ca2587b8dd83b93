/*
 * Draws a textured cube around the origin, with one matrix buffer and one descriptor slot per
 * frame slot. The constructor only fills the vertex and index arrays; init uploads them, creates
 * the cube map and makes the slots, so it must come before the other non-static methods.
 * writeDescriptors then ties a slot to its buffer and the cube map, update copies in that slot's
 * matrix, and draw binds the slot and draws.
 */
#include "scene/Skybox.h"

#include "records.h"
#include "shared_constants.h"

#include <cstring>

// init uploads sizeof each array, so the elements must be tightly packed: 8 * 16 = 128 and 36 * 4
// = 144 bytes.
static_assert(sizeof(std::array<glm::vec4, 8>) == 128);
static_assert(sizeof(std::array<uint32_t, 36>) == 144);
// update copies sizeof(SkyUniform) bytes out of a glm::mat4; a larger record would read past the
// matrix.
static_assert(sizeof(glm::mat4) == sizeof(SkyUniform));

std::array<glm::vec4, 8> Skybox::cubeVertices() {
  std::array<glm::vec4, 8> corners{};
  for (uint32_t i = 0; i < corners.size(); ++i) {
    // Corner 5 is binary 101, so it lies at (8, -8, 8).
    const float x = (i & 1u) != 0 ? kHalfSize : -kHalfSize;
    const float y = (i & 2u) != 0 ? kHalfSize : -kHalfSize;
    const float z = (i & 4u) != 0 ? kHalfSize : -kHalfSize;
    corners[i] = glm::vec4(x, y, z, 1.0f);
  }
  return corners;
}

std::array<uint32_t, 36> Skybox::cubeIndices() {
  return {1, 5, 7, 3, 1, 7,  // x = +8
          2, 0, 4, 6, 2, 4,  // x = -8
          4, 5, 7, 6, 4, 7,  // z = +8
          0, 1, 3, 2, 0, 3,  // z = -8
          0, 1, 5, 4, 0, 5,  // y = -8
          3, 2, 6, 7, 3, 6}; // y = +8
}

Skybox::Skybox(DeviceContext* context, GraphicsPipeline* pipeline)
    : context(context), pipeline(pipeline), cubemap(context, kSkyboxDirectory),
      vertexBuffer(context), indexBuffer(context), vertices(cubeVertices()),
      indices(cubeIndices()) {}

void Skybox::init(DescriptorPool* pool, uint32_t slots) {
  cubemap.create(true);

  descriptorSet = std::make_unique<DescriptorSet>(context, pool, pipeline, nullptr);
  descriptorSet->allocate(static_cast<int32_t>(slots));

  for (uint32_t slot = 0; slot < slots; ++slot) {
    appendUniformBuffer(context, sizeof(SkyUniform), uniformBuffers, mapped);
  }

  vertexBuffer.init(vertices.data(), sizeof(vertices), VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  indexBuffer.init(indices.data(), sizeof(indices), VK_BUFFER_USAGE_INDEX_BUFFER_BIT);

  cubemap.setName("sky cube map");
  descriptorSet->setName("sky descriptor set");
  nameSlots(uniformBuffers, "sky uniform buffer");
  vertexBuffer.setName("sky vertex buffer");
  indexBuffer.setName("sky index buffer");
}

void Skybox::writeDescriptors(uint32_t slot) {
  const VkDescriptorBufferInfo bufferInfo = uniformBuffers.at(slot).descriptorInfo();
  const VkDescriptorImageInfo imageInfo = cubemap.descriptorInfo();
  descriptorSet->writeUniformBuffer(&bufferInfo, kSkyMatrixBinding, slot);
  descriptorSet->writeCombinedImageSampler(&imageInfo, kSkyCubeBinding, slot);
  descriptorSet->update();
}

void Skybox::update(const glm::mat4& matrix, uint32_t slot) {
  skyMatrix = matrix;
  // at() throws for a slot that init did not create.
  std::memcpy(mapped.at(slot), &skyMatrix, sizeof(SkyUniform));
}

void Skybox::draw(VkCommandBuffer commandBuffer, uint32_t slot) const {
  descriptorSet->bind(commandBuffer, slot);
  drawIndexed(commandBuffer, vertexBuffer, indexBuffer, static_cast<uint32_t>(indices.size()));
}

void Skybox::destroy() {
  destroyUniformBuffers(uniformBuffers, mapped);
  cubemap.destroy();
  vertexBuffer.destroy();
  indexBuffer.destroy();
}

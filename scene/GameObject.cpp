/*
 * Turns an object's placement into matrices and carries them, with the material and the shadow
 * map, to the descriptor sets that the two draw passes bind. createDescriptors has to come first:
 * it makes the sets and stores the slots that the later calls pick by frame. updateUniforms fills
 * the main and the shadow record from one light matrix, and both passes draw the same mesh.
 */
#include "scene/GameObject.h"

#include "scene/Camera.h"
#include "scene/LightingState.h"
#include "scene/Material.h"
#include "shared_constants.h"
#include "vulkan/Descriptors.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>

void Transform::updateModelMatrix() {
  rotationMatrix = glm::mat4_cast(rotation);
  place(glm::translate(glm::mat4(1.0f), position) * rotationMatrix *
        glm::scale(glm::mat4(1.0f), scale));
}

// The inverse transpose keeps normals perpendicular to their surface under uneven scale: for a
// scale of (2, 1, 1) it is diag(0.5, 1, 1). The 3x3 part has to be invertible, so no scale may be
// zero.
void Transform::place(const glm::mat4& model) {
  modelMatrix = model;
  const glm::mat3 part(model);
  // Exactly the identity for a model that is only moved (the inverse would give signed zeros), so
  // a model placed as its file has it draws as it always did.
  normalMatrix =
      part == glm::mat3(1.0f) ? glm::mat4(1.0f) : glm::mat4(glm::transpose(glm::inverse(part)));
}

// Defined here because the header only forward-declares DescriptorSet, and unique_ptr needs the
// complete type to delete it.
ObjectUniformSet::ObjectUniformSet() = default;
ObjectUniformSet::~ObjectUniformSet() = default;

GameObject::GameObject(DeviceContext* context, GraphicsPipeline* pipeline,
                       GraphicsPipeline* shadowPipeline, std::shared_ptr<Mesh> mesh,
                       std::shared_ptr<Material> material)
    : context(context), pipeline(pipeline), shadowPipeline(shadowPipeline), mesh(std::move(mesh)),
      material(std::move(material)) {
  transform.updateModelMatrix();
}

void GameObject::createDescriptors(DescriptorPool* pool, std::vector<UniformSlice> objectSlots,
                                   std::vector<UniformSlice> shadowSlots) {
  uniforms.descriptorSet = std::make_unique<DescriptorSet>(context, pool, pipeline, nullptr);
  // Reads the count before the next line moves the vector away.
  uniforms.descriptorSet->allocate(static_cast<int32_t>(objectSlots.size()));
  uniforms.slots = std::move(objectSlots);
  shadowCaster.init(pool, std::move(shadowSlots), context, shadowPipeline);
}

void GameObject::nameObjects() const {
  if (uniforms.descriptorSet) {
    uniforms.descriptorSet->setName(name + " descriptor set");
  }
  if (shadowCaster.descriptorSet) {
    shadowCaster.descriptorSet->setName(name + " shadow descriptor set");
  }
}

void GameObject::writeDescriptors(const VkDescriptorImageInfo* shadowInfo, uint32_t frame) {
  DescriptorSet& set = *uniforms.descriptorSet;
  const VkDescriptorBufferInfo objectInfo = uniforms.slots[frame].descriptorInfo();
  set.writeUniformBuffer(&objectInfo, kObjectBinding, frame);
  material->writeDescriptors(frame, set);
  set.writeCombinedImageSampler(shadowInfo, kShadowMapBinding, frame);
  set.update();
  shadowCaster.writeDescriptors(frame);
}

// Copies the matrices as they stand, so a change to position, rotation or scale shows only once
// updateModelMatrix has run.
void GameObject::updateUniforms(const Camera& camera, const LightingState& lighting,
                                uint32_t frame) {
  const glm::mat4 lightSpace = lighting.lightProjection * lighting.lightView;
  uniforms.data.model = transform.modelMatrix;
  uniforms.data.normalMatrix = transform.normalMatrix;
  uniforms.data.viewProjection = camera.projection * camera.view;
  uniforms.data.lightSpace = lightSpace;
  std::memcpy(uniforms.slots[frame].mapped, &uniforms.data, sizeof(ObjectUniform));
  shadowCaster.update(lightSpace, *this, frame);
}

void GameObject::draw(VkCommandBuffer commandBuffer, uint32_t frame) const {
  uniforms.descriptorSet->bind(commandBuffer, frame);
  mesh->draw(commandBuffer);
}

void GameObject::drawShadow(VkCommandBuffer commandBuffer, uint32_t frame) const {
  shadowCaster.descriptorSet->bind(commandBuffer, frame);
  mesh->draw(commandBuffer);
}

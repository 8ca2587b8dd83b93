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
  modelMatrix = rotationMatrix * glm::scale(glm::mat4(1.0f), scale);
  modelMatrix = modelMatrix * glm::translate(glm::mat4(1.0f), position);
}

ObjectUniformSet::ObjectUniformSet() = default;
ObjectUniformSet::~ObjectUniformSet() = default;

GameObject::GameObject(DeviceContext* context, GraphicsPipeline* pipeline,
                       GraphicsPipeline* shadowPipeline, Mesh&& mesh,
                       std::shared_ptr<Material> material)
    : context(context), pipeline(pipeline), shadowPipeline(shadowPipeline), mesh(std::move(mesh)),
      material(std::move(material)) {
  transform.updateModelMatrix();
}

void GameObject::uploadMesh() {
  mesh.createBuffers();
}

void GameObject::createDescriptors(DescriptorPool* pool, int32_t count) {
  uniforms.descriptorSet = std::make_unique<DescriptorSet>(context, pool, pipeline, nullptr);
  uniforms.descriptorSet->allocate(count);
  for (int32_t i = 0; i < count; ++i) {
    appendUniformBuffer(context, sizeof(ObjectUniform), uniforms.uniformBuffers, uniforms.mapped);
  }
  shadowCaster.init(pool, count, context, shadowPipeline);
}

void GameObject::nameObjects() const {
  mesh.vertexBuffer.setName(name + " vertex buffer");
  mesh.indexBuffer.setName(name + " index buffer");
  nameSlots(uniforms.uniformBuffers, name + " uniform buffer");
  if (uniforms.descriptorSet) {
    uniforms.descriptorSet->setName(name + " descriptor set");
  }
  nameSlots(shadowCaster.uniformBuffers, name + " shadow uniform buffer");
  if (shadowCaster.descriptorSet) {
    shadowCaster.descriptorSet->setName(name + " shadow descriptor set");
  }
}

void GameObject::writeDescriptors(const VkDescriptorImageInfo* shadowInfo, uint32_t frame) {
  DescriptorSet& set = *uniforms.descriptorSet;
  const VkDescriptorBufferInfo objectInfo = uniforms.uniformBuffers[frame].descriptorInfo();
  set.writeUniformBuffer(&objectInfo, kObjectBinding, frame);
  material->writeDescriptors(frame, set);
  set.writeCombinedImageSampler(shadowInfo, kShadowMapBinding, frame);
  set.update();
  shadowCaster.writeDescriptors(frame);
}

void GameObject::updateUniforms(const Camera& camera, const LightingState& lighting,
                                uint32_t frame) {
  const glm::mat4 lightSpace = lighting.lightProjection * lighting.lightView;
  uniforms.data.model = transform.modelMatrix;
  uniforms.data.normalMatrix = transform.rotationMatrix;
  uniforms.data.viewProjection = camera.projection * camera.view;
  uniforms.data.lightSpace = lightSpace;
  std::memcpy(uniforms.mapped[frame], &uniforms.data, sizeof(ObjectUniform));
  shadowCaster.update(lightSpace, *this, frame);
}

void GameObject::draw(VkCommandBuffer commandBuffer, uint32_t frame) const {
  uniforms.descriptorSet->bind(commandBuffer, frame);
  mesh.draw(commandBuffer);
}

void GameObject::drawShadow(VkCommandBuffer commandBuffer, uint32_t frame) const {
  shadowCaster.descriptorSet->bind(commandBuffer, frame);
  mesh.draw(commandBuffer);
}

void GameObject::cleanup() {
  mesh.destroy();
  destroyUniformBuffers(uniforms.uniformBuffers, uniforms.mapped);
  shadowCaster.destroy();
}

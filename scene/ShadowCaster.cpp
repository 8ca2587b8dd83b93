#include "scene/ShadowCaster.h"

#include "scene/GameObject.h"
#include "shared_constants.h"
#include "vulkan/Descriptors.h"

#include <cstring>

ShadowCaster::ShadowCaster() = default;
ShadowCaster::~ShadowCaster() = default;
ShadowCaster::ShadowCaster(ShadowCaster&&) noexcept = default;
ShadowCaster& ShadowCaster::operator=(ShadowCaster&&) noexcept = default;

void ShadowCaster::init(DescriptorPool* pool, int32_t count, DeviceContext* context,
                        GraphicsPipeline* pipeline) {
  descriptorSet = std::make_unique<DescriptorSet>(context, pool, pipeline, nullptr);
  descriptorSet->allocate(count);
  for (int32_t slot = 0; slot < count; ++slot) {
    appendUniformBuffer(context, sizeof(glm::mat4), uniformBuffers, mapped);
  }
}

void ShadowCaster::update(const glm::mat4& lightSpace, const GameObject& object, uint32_t slot) {
  lightModel = lightSpace * object.transform.modelMatrix;
  std::memcpy(mapped[slot], &lightModel, sizeof(lightModel));
}

void ShadowCaster::writeDescriptors(uint32_t slot) {
  const VkDescriptorBufferInfo info = uniformBuffers[slot].descriptorInfo();
  descriptorSet->writeUniformBuffer(&info, kShadowCasterBinding, slot);
  descriptorSet->update();
}

void ShadowCaster::destroy() {
  destroyUniformBuffers(uniformBuffers, mapped);
}

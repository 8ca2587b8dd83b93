/*
 * Keeps one light-space matrix record per frame slot for an object's shadow. init must run first,
 * as it stores the slots and makes the set; update then writes a slot's record, and
 * writeDescriptors points the set at it.
 */
#include "scene/ShadowCaster.h"

#include "scene/GameObject.h"
#include "shared_constants.h"
#include "vulkan/Descriptors.h"

#include <cstring>

// Defaulted here, where DescriptorSet is a complete type, which the unique_ptr member needs to
// delete it.
ShadowCaster::ShadowCaster() = default;
ShadowCaster::~ShadowCaster() = default;
ShadowCaster::ShadowCaster(ShadowCaster&&) noexcept = default;
ShadowCaster& ShadowCaster::operator=(ShadowCaster&&) noexcept = default;

void ShadowCaster::init(DescriptorPool* pool, std::vector<UniformSlice> frameSlots,
                        DeviceContext* context, GraphicsPipeline* pipeline) {
  descriptorSet = std::make_unique<DescriptorSet>(context, pool, pipeline, nullptr);
  descriptorSet->allocate(static_cast<int32_t>(frameSlots.size()));
  slots = std::move(frameSlots);
}

void ShadowCaster::update(const glm::mat4& lightSpace, const GameObject& object, uint32_t slot) {
  lightModel = lightSpace * object.transform.modelMatrix;
  std::memcpy(slots[slot].mapped, &lightModel, sizeof(lightModel));
}

void ShadowCaster::writeDescriptors(uint32_t slot) {
  const VkDescriptorBufferInfo info = slots[slot].descriptorInfo();
  descriptorSet->writeUniformBuffer(&info, kShadowCasterBinding, slot);
  descriptorSet->update();
}

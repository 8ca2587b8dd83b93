#include "scene/Material.h"

#include "resources/Texture.h"
#include "resources/TextureCache.h"
#include "vulkan/Descriptors.h"

#include <cstring>

StandardMaterial::StandardMaterial(DeviceContext* context, GraphicsPipeline* pipeline,
                                   const MaterialParams& params, const std::string& albedoPath,
                                   const std::string& normalPath)
    : Material(context, pipeline), params(params) {
  albedoTexture = TextureCache::instance().get(albedoPath, true);
  normalTexture = TextureCache::instance().get(normalPath, false);
}

void StandardMaterial::createUniformBuffers(int32_t count) {
  uniformBuffers.reserve(uniformBuffers.size() + count);
  mapped.reserve(mapped.size() + count);
  for (int32_t i = 0; i < count; ++i) {
    Buffer buffer(context);
    void* address = nullptr;
    buffer.initUniform(&address, sizeof(MaterialParams));
    std::memcpy(address, &params, sizeof(MaterialParams));
    uniformBuffers.push_back(buffer);
    mapped.push_back(address);
  }
}

void StandardMaterial::cleanup() {
  for (Buffer& buffer : uniformBuffers) {
    buffer.destroy();
  }
}

void StandardMaterial::writeDescriptors(uint32_t frame, DescriptorSet& set) {
  const VkDescriptorBufferInfo paramsInfo = uniformBuffers[frame].descriptorInfo();
  set.writeUniformBuffer(&paramsInfo, 5, frame);
  VkDescriptorImageInfo normalInfo{};
  if (normalTexture) {
    normalInfo = normalTexture->descriptorInfo();
    set.writeCombinedImageSampler(&normalInfo, 7, frame);
  }
  set.update();
  VkDescriptorImageInfo albedoInfo{};
  if (albedoTexture) {
    albedoInfo = albedoTexture->descriptorInfo();
    set.writeCombinedImageSampler(&albedoInfo, 6, frame);
  }
  set.update();
}

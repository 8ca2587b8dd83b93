/*
 * Loads or takes the textures of a standard material, keeps its constants in one uniform buffer
 * per frame slot and points descriptor sets at them. createUniformBuffers must run before
 * writeDescriptors, which indexes the buffers it appends. The constants are copied once, at
 * creation, so a later change to params does not reach the buffers by itself.
 */
#include "scene/Material.h"

#include "resources/Texture.h"
#include "resources/TextureCache.h"
#include "shared_constants.h"
#include "vulkan/Descriptors.h"

#include <cstring>
#include <utility>

StandardMaterial::StandardMaterial(DeviceContext* context, GraphicsPipeline* pipeline,
                                   const MaterialParams& params, const std::string& albedoPath,
                                   const std::string& normalPath)
    : Material(context, pipeline), params(params) {
  // The flag is true for the sRGB base colour and false for the normal map, whose bytes are linear
  // data that sRGB decoding would distort.
  albedoTexture = TextureCache::instance().get(albedoPath, true);
  normalTexture = TextureCache::instance().get(normalPath, false);
}

StandardMaterial::StandardMaterial(DeviceContext* context, GraphicsPipeline* pipeline,
                                   const MaterialParams& params, std::shared_ptr<Texture2D> albedo,
                                   std::shared_ptr<Texture2D> normal)
    : Material(context, pipeline), params(params), albedoTexture(std::move(albedo)),
      normalTexture(std::move(normal)) {}

void StandardMaterial::setName(const std::string& name) const {
  nameSlots(uniformBuffers, name + " uniform buffer");
}

void StandardMaterial::createUniformBuffers(int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    appendUniformBuffer(context, sizeof(MaterialParams), uniformBuffers, mapped);
    // Each slot starts from the same constants; back() is the mapping the call above has just
    // appended.
    std::memcpy(mapped.back(), &params, sizeof(MaterialParams));
  }
}

void StandardMaterial::cleanup() {
  destroyUniformBuffers(uniformBuffers, mapped);
}

void StandardMaterial::writeDescriptors(uint32_t frame, DescriptorSet& set) {
  const VkDescriptorBufferInfo paramsInfo = uniformBuffers[frame].descriptorInfo();
  set.writeUniformBuffer(&paramsInfo, kMaterialBinding, frame);
  VkDescriptorImageInfo normalInfo{};
  // A null texture is skipped, so its binding keeps whatever the set held before.
  if (normalTexture) {
    normalInfo = normalTexture->descriptorInfo();
    set.writeCombinedImageSampler(&normalInfo, kNormalMapBinding, frame);
  }
  set.update();
  VkDescriptorImageInfo albedoInfo{};
  if (albedoTexture) {
    albedoInfo = albedoTexture->descriptorInfo();
    set.writeCombinedImageSampler(&albedoInfo, kAlbedoBinding, frame);
  }
  set.update();
}

#pragma once

#include "resources/UniformArena.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <vector>

class DescriptorPool;
class DescriptorSet;
class DeviceContext;
class GameObject;
class GraphicsPipeline;

// The per-object part of the shadow pass: light space times model, one record per frame slot
// in the renderer's arena of shadow records.
class ShadowCaster {
public:
  ShadowCaster();
  ~ShadowCaster();
  ShadowCaster(ShadowCaster&&) noexcept;
  ShadowCaster& operator=(ShadowCaster&&) noexcept;

  void init(DescriptorPool* pool, std::vector<UniformSlice> slots, DeviceContext* context,
            GraphicsPipeline* pipeline);
  void update(const glm::mat4& lightSpace, const GameObject& object, uint32_t slot);
  void writeDescriptors(uint32_t slot);

  glm::mat4 lightModel{1.0f};
  std::vector<UniformSlice> slots;
  std::unique_ptr<DescriptorSet> descriptorSet;
};

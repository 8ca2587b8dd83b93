#pragma once

#include "resources/Buffer.h"

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <vector>

class DescriptorPool;
class DescriptorSet;
class DeviceContext;
class GameObject;
class GraphicsPipeline;

// The per-object part of the shadow pass: light space times model, one buffer per frame slot.
class ShadowCaster {
public:
  ShadowCaster();
  ~ShadowCaster();
  ShadowCaster(ShadowCaster&&) noexcept;
  ShadowCaster& operator=(ShadowCaster&&) noexcept;

  void init(DescriptorPool* pool, int32_t count, DeviceContext* context,
            GraphicsPipeline* pipeline);
  void update(const glm::mat4& lightSpace, const GameObject& object, uint32_t slot);
  void writeDescriptors(uint32_t slot);
  void destroy();

  glm::mat4 lightModel{1.0f};
  std::vector<Buffer> uniformBuffers;
  std::vector<void*> mapped;
  std::unique_ptr<DescriptorSet> descriptorSet;
};

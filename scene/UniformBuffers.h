#pragma once

#include "records.h"
#include "resources/Buffer.h"

#include <cstdint>
#include <vector>

class Camera;
class DescriptorSet;
class DeviceContext;
class LightingState;

// The per-slot uniform buffers that carry the lighting and the eye position to the shaders
// (bindings 1 to 4 of the standard and terrain layouts).
class UniformBuffers {
public:
  void init(int32_t slots, DeviceContext& context, const LightingState& lighting);
  void updateCamera(const Camera& camera, uint32_t slot);
  void updateLights(const LightingState& lighting, uint32_t slot);
  void writeDescriptors(DescriptorSet& set, uint32_t slot);
  void destroy();

  // Registered with the input manager at init (F5).
  void toggleShaderSwitch() { view.shaderSwitch = 1 - view.shaderSwitch; }
  // Called by the renderer's shadow switch (F3).
  void toggleShadowSwitch() { view.shadowSwitch = 1 - view.shadowSwitch; }

  ViewUniform view;
  std::vector<Buffer> ambientBuffers;
  std::vector<Buffer> sunBuffers;
  std::vector<Buffer> pointLightBuffers;
  std::vector<Buffer> viewBuffers;
  std::vector<void*> ambientMapped;
  std::vector<void*> sunMapped;
  std::vector<void*> pointLightMapped;
  std::vector<void*> viewMapped;
};

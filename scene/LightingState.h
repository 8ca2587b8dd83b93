#pragma once

#include <vector>

#include <glm/glm.hpp>

#include "records.h"
#include "shared_constants.h"

// Ambient term, sun and the two orbiting point lights, with the sun's shadow-map matrices.
// Pure host data; the uniform buffers copy from it.
class LightingState {
public:
  static constexpr size_t kMaxPointLights = kPointLightCount;

  void init();

  // Appends a white light at the position and returns it so the caller can change its colour.
  // Beyond kMaxPointLights the light is reported on std::cerr and dropped: the reference then
  // points at a scratch record that no buffer reads, so the existing lights stay unchanged.
  PointLight& addPointLight(const glm::vec3& position);

  // Turns the point lights about their midpoint by dt radians and recomputes lightView.
  void update(glm::vec3 cameraPosition, float dt);

  alignas(16) glm::mat4 lightView{1.0f};
  alignas(16) glm::mat4 lightProjection{1.0f};
  alignas(16) glm::vec4 orbitCenter{0.0f};
  alignas(16) glm::vec4 ambientColor{0.0f};
  // Each scalar has its own 16-byte slot: the uniform buffers copy 16 bytes from it.
  alignas(16) float ambientStrength = 0.0f;
  float ambientPad[3] = {};
  alignas(16) glm::vec4 sunColor{0.0f};
  alignas(16) glm::vec4 sunDirection{0.0f};
  alignas(16) float sunIntensity = 0.0f;
  float sunPad[3] = {};
  std::vector<PointLight> pointLights;

private:
  PointLight droppedLight;
};

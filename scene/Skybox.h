#pragma once

#include "resources/Buffer.h"
#include "resources/Cubemap.h"
#include "vulkan/Descriptors.h"

#include <glm/glm.hpp>
#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DeviceContext;
class GraphicsPipeline;

// The sky: a cube of half-size 8 around the origin, textured with the sky cube map and drawn
// with the camera's rotation only, so it turns with the camera but never moves with it.
// Directory of the sky's six face images (kCubeFaceNames).
inline const std::string kSkyboxDirectory = "textures/skybox/";

class Skybox {
public:
  static constexpr float kHalfSize = 8.0f;

  // Corner i has x = +8 when bit 0 is set, y when bit 1, z when bit 2; w is never read.
  static std::array<glm::vec4, 8> cubeVertices();
  // Twelve triangles, two per face, in the order +x, -x, +z, -z, -y, +y.
  static std::array<uint32_t, 36> cubeIndices();

  // Stores the arguments and the cube data; no Vulkan call.
  Skybox(DeviceContext* context, GraphicsPipeline* pipeline);

  void init(DescriptorPool* pool, uint32_t slots);
  void writeDescriptors(uint32_t slot);
  void update(const glm::mat4& matrix, uint32_t slot);
  // The sky pipeline is bound by the caller.
  void draw(VkCommandBuffer commandBuffer, uint32_t slot) const;
  void destroy();

  DeviceContext* context = nullptr;
  GraphicsPipeline* pipeline = nullptr;
  Cubemap cubemap;
  Buffer vertexBuffer;
  Buffer indexBuffer;
  glm::mat4 skyMatrix{1.0f};
  std::vector<Buffer> uniformBuffers;
  std::vector<void*> mapped;
  std::array<glm::vec4, 8> vertices;
  std::array<uint32_t, 36> indices;
  std::unique_ptr<DescriptorSet> descriptorSet;
};

#pragma once

#include "resources/Buffer.h"
#include "resources/Texture.h"
#include "vulkan/Descriptors.h"

#include "records.h"

#include <glm/glm.hpp>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Camera;
class DeviceContext;
class GraphicsPipeline;
class LightingState;
class UniformBuffers;

// The ground: a flat grid of quad patches that the terrain pipelines tessellate and displace
// with the sand height map. Owns the grid, its buffers, two uniform buffers per frame slot, the
// sand textures (shared through the texture cache) and its descriptor sets.
// The terrain's images, in the order its textures are created.
inline const std::vector<std::string> kTerrainImageFiles = {
    "textures/sand/sand_height.png", "textures/sand/sand_normal_map.png",
    "textures/sand/sand_albedo.jpg", "textures/sand/sand_normal.jpg"};

class Terrain {
public:
  // Also the sizes of the two uniform buffers of a slot; only the first 64 bytes of the surface
  // buffer are written.
  static constexpr VkDeviceSize kFrameBlockSize = sizeof(TerrainFrameUniform);
  static constexpr VkDeviceSize kSurfaceBlockSize = 144;
  static constexpr float kShaderConstant = 16.0f;

  // Builds the grid; no Vulkan call.
  Terrain(DeviceContext* context, GraphicsPipeline* pipeline, float size, int32_t subdivisions);

  void init(DescriptorPool* pool, uint32_t frames);
  // Writes the slot's whole set: the terrain's own bindings, then the lighting bindings of
  // uniformBuffers, which applies the queued writes.
  void writeDescriptors(UniformBuffers& uniformBuffers, const VkDescriptorImageInfo* shadowInfo,
                        uint32_t slot);
  // detail scales the tessellation levels (a quality setting; 1 is the full detail).
  void update(const Camera& camera, const LightingState& lighting, uint32_t slot,
              float detail = 1.0f);
  // A terrain pipeline (filled or wireframe) is bound by the caller.
  void draw(VkCommandBuffer commandBuffer, uint32_t slot) const;
  void destroy();

  std::vector<glm::vec2> vertices;
  std::vector<uint32_t> indices;
  DeviceContext* context = nullptr;
  GraphicsPipeline* pipeline = nullptr;
  Buffer vertexBuffer;
  Buffer indexBuffer;
  // CPU copy of the frame block, laid out exactly as the GPU reads it.
  TerrainFrameUniform frame{};
  MaterialParams surfaceParams;
  std::vector<Buffer> frameUniformBuffers;
  std::vector<void*> frameMapped;
  std::vector<Buffer> surfaceUniformBuffers;
  std::vector<void*> surfaceMapped;
  std::shared_ptr<Texture2D> heightMap;
  std::shared_ptr<Texture2D> normalMap;
  std::shared_ptr<Texture2D> albedo;
  std::shared_ptr<Texture2D> detailNormal;
  std::unique_ptr<DescriptorSet> descriptorSet;
  int32_t subdivisions = 0;
  float size = 0.0f;
};

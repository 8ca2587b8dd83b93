#pragma once

#include "records.h"
#include "resources/Buffer.h"
#include "scene/Mesh.h"
#include "scene/ShadowCaster.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <memory>
#include <string>
#include <vector>

class Camera;
class DescriptorPool;
class DescriptorSet;
class DeviceContext;
class GraphicsPipeline;
class LightingState;
class Material;

struct Transform {
  alignas(16) glm::vec3 position{0.0f};
  glm::quat rotation{glm::vec3(0.0f)};
  alignas(16) glm::vec3 scale{1.0f};
  glm::mat4 rotationMatrix{1.0f};
  glm::mat4 modelMatrix{1.0f};

  // model = R * S * T(position): the translation is applied first, as the scene files expect.
  void updateModelMatrix();
};

struct ObjectUniformSet {
  ObjectUniform data{};
  std::vector<Buffer> uniformBuffers;
  std::vector<void*> mapped;
  std::unique_ptr<DescriptorSet> descriptorSet;

  ObjectUniformSet();
  ~ObjectUniformSet();
};

// One drawable model: transform, mesh, per-object uniforms for both passes, shared material.
class GameObject {
public:
  GameObject(DeviceContext* context, GraphicsPipeline* pipeline, GraphicsPipeline* shadowPipeline,
             Mesh&& mesh, std::shared_ptr<Material> material);
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  void uploadMesh();
  void createDescriptors(DescriptorPool* pool, int32_t count);
  void writeDescriptors(const VkDescriptorImageInfo* shadowInfo, uint32_t frame);
  void updateUniforms(const Camera& camera, const LightingState& lighting, uint32_t frame);
  void draw(VkCommandBuffer commandBuffer, uint32_t frame) const;
  void drawShadow(VkCommandBuffer commandBuffer, uint32_t frame) const;
  void cleanup();
  // Names the object's buffers and descriptor sets after name (once they exist).
  void nameObjects() const;

  // What validation messages and frame captures call the object, for example its model file.
  std::string name = "game object";
  Transform transform;
  DeviceContext* context;
  GraphicsPipeline* pipeline;
  GraphicsPipeline* shadowPipeline;
  Mesh mesh;
  ObjectUniformSet uniforms;
  ShadowCaster shadowCaster;
  std::shared_ptr<Material> material;
};

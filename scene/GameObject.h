#pragma once

#include "records.h"
#include "resources/UniformArena.h"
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
  // What turns the model's normals: the inverse transpose of the model matrix's 3x3 part (the
  // rotation matrix itself where the scale is the same along every axis).
  glm::mat4 normalMatrix{1.0f};

  // model = T(position) * R * S: the model is scaled, turned, then moved to its place.
  void updateModelMatrix();
  // Takes a whole model matrix (a placement times a node's transform from a model file, which
  // may shear); position, rotation and scale are then left as they were.
  void place(const glm::mat4& model);
};

struct ObjectUniformSet {
  ObjectUniform data{};
  // One record per frame slot, in the renderer's arena of object records.
  std::vector<UniformSlice> slots;
  std::unique_ptr<DescriptorSet> descriptorSet;

  ObjectUniformSet();
  ~ObjectUniformSet();
};

// One drawable model: transform, mesh, per-object uniforms for both passes, shared material. The
// mesh and the material may be shared with other objects (the same model placed twice).
class GameObject {
public:
  GameObject(DeviceContext* context, GraphicsPipeline* pipeline, GraphicsPipeline* shadowPipeline,
             std::shared_ptr<Mesh> mesh, std::shared_ptr<Material> material);
  GameObject(const GameObject&) = delete;
  GameObject& operator=(const GameObject&) = delete;

  // The main set and the shadow set of every frame slot from pool, each slot's records at the
  // given places of the renderer's arenas (one entry per frame slot in both lists).
  void createDescriptors(DescriptorPool* pool, std::vector<UniformSlice> objectSlots,
                         std::vector<UniformSlice> shadowSlots);
  void writeDescriptors(const VkDescriptorImageInfo* shadowInfo, uint32_t frame);
  void updateUniforms(const Camera& camera, const LightingState& lighting, uint32_t frame);
  void draw(VkCommandBuffer commandBuffer, uint32_t frame) const;
  void drawShadow(VkCommandBuffer commandBuffer, uint32_t frame) const;
  // Names the object's descriptor sets after name (once they exist).
  void nameObjects() const;

  // What validation messages and frame captures call the object, for example its model file.
  std::string name = "game object";
  Transform transform;
  DeviceContext* context;
  GraphicsPipeline* pipeline;
  GraphicsPipeline* shadowPipeline;
  std::shared_ptr<Mesh> mesh;
  ObjectUniformSet uniforms;
  ShadowCaster shadowCaster;
  std::shared_ptr<Material> material;
};

/*
 * Gives materials a common interface: a device context, a pipeline and two virtual hooks, one to
 * release resources and one to fill a frame's descriptor set. The base hooks do nothing, so a
 * material without resources needs no overrides. The standard material overrides both and keeps
 * its constants in CPU memory as well as in per-frame buffers.
 */
#pragma once

#include "records.h"
#include "resources/Buffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DescriptorSet;
class DeviceContext;
class GraphicsPipeline;
class Texture2D;

class Material {
public:
  Material(DeviceContext* context, GraphicsPipeline* pipeline)
      : context(context), pipeline(pipeline) {}
  // The destructor does not call cleanup; the owner has to do so first.
  virtual ~Material() = default;
  virtual void cleanup() {}
  virtual void writeDescriptors(uint32_t frame, DescriptorSet& set) {
    (void)frame;
    (void)set;
  }

  DeviceContext* context;
  GraphicsPipeline* pipeline;
};

// Base-colour and normal-map textures and a block of lighting constants.
class StandardMaterial : public Material {
public:
  StandardMaterial(DeviceContext* context, GraphicsPipeline* pipeline, const MaterialParams& params,
                   const std::string& albedoPath, const std::string& normalPath);
  StandardMaterial(DeviceContext* context, GraphicsPipeline* pipeline, const MaterialParams& params,
                   std::shared_ptr<Texture2D> albedo, std::shared_ptr<Texture2D> normal);

  void createUniformBuffers(int32_t count);
  void setName(const std::string& name) const;
  void cleanup() override;
  void writeDescriptors(uint32_t frame, DescriptorSet& set) override;

  MaterialParams params;
  std::shared_ptr<Texture2D> albedoTexture;
  std::shared_ptr<Texture2D> normalTexture;
  // Runs parallel to mapped: entry i of each belongs to frame slot i.
  std::vector<Buffer> uniformBuffers;
  std::vector<void*> mapped;
};

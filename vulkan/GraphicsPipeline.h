#pragma once

#include "vulkan/ReloadablePipeline.h"
#include "vulkan/ShaderInterface.h"
#include "vulkan/ShaderModule.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <vector>

class DeviceContext;
class DescriptorSetLayout;
class Swapchain;

// Plain description of one graphics pipeline; GraphicsPipeline::build turns it into Vulkan objects.
struct PipelineConfig {
  DescriptorSetLayout* setLayout = nullptr;
  VkVertexInputBindingDescription bindingDescription{0, 0, VK_VERTEX_INPUT_RATE_VERTEX};
  std::vector<VkVertexInputAttributeDescription> attributeDescriptions;
  std::string vertexShaderPath;
  std::string tessControlShaderPath;
  std::string tessEvalShaderPath;
  std::string geometryShaderPath;
  std::string fragmentShaderPath;
  VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkCullModeFlags cullMode = VK_CULL_MODE_BACK_BIT;
  VkFrontFace frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
  uint32_t patchControlPoints = 4;
  bool depthTest = true;
  bool depthWrite = true;
  bool depthClamp = false;
  bool depthBias = false;
  bool wireframe = false;
  bool blend = false;
  bool shadowPass = false;
  // Drawn in the swapchain's upscale pass (single-sampled) instead of the main pass.
  bool upscalePass = false;
  // Per-sample shading in the main pass (where it has more than one sample).
  bool sampleShading = true;
  // Bytes of push constants the fragment stage reads (0: none).
  uint32_t fragmentPushConstantSize = 0;
  // Specialisation constants of the vertex stage: constant_id i takes element i.
  std::vector<float> vertexConstants;
  // Specialisation constants of the fragment stage: constant_id i takes element i (a bool
  // constant takes 0 or 1).
  std::vector<uint32_t> fragmentConstants;
};

class GraphicsPipeline final : public ReloadablePipeline {
public:
  GraphicsPipeline(DeviceContext& context, Swapchain& swapchain);

  void build(const PipelineConfig& config);
  // Builds the pipeline again from its configuration, over the same layout, for a render pass
  // or sample count that changed; sampleShading and fragmentConstants replace the
  // configuration's.
  void rebuild(bool sampleShading, std::vector<uint32_t> fragmentConstants);
  void destroy();
  // Which pipeline object `pipeline` is: a number that changes with every build, rebuild and
  // swap, and is never given to another (0: none built yet).
  uint64_t generation() const { return made; }

  // The stages the configuration names, leaving out those without a path.
  std::vector<StagePath> stagePaths() const override;
  const ShaderCode& stageCode() const override { return code; }
  const std::vector<VkDescriptorSetLayoutBinding>& setBindings() const override;
  const std::vector<VkVertexInputAttributeDescription>& vertexAttributes() const override {
    return config.attributeDescriptions;
  }
  // The vertex stage's constant_id i takes the configuration's vertexConstants[i], the fragment
  // stage's its fragmentConstants[i].
  Specialisation specialisation(VkShaderStageFlagBits stage) const override;
  // The fragment stage's, when the configuration gives it push constants.
  bool pushConstants(VkShaderStageFlagBits stage) const override;
  VkPipeline buildReplacement(const ShaderCode& replacements) const override;
  VkPipeline swapIn(VkPipeline replacement, const ShaderCode& replacements) override;

  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  DeviceContext& context;
  DescriptorSetLayout* setLayout = nullptr;
  Swapchain& swapchain;

private:
  VkPipeline createPipeline(const PipelineConfig& config, const ShaderCode* replacements) const;

  PipelineConfig config;
  ShaderCode code;
  uint64_t made = 0;
};

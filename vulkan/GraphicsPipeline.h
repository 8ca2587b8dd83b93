#pragma once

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
};

// One shader stage of a pipeline and the SPIR-V file it reads.
struct StagePath {
  VkShaderStageFlagBits stage;
  std::string path;
};

// The stages a configuration names, in pipeline order (vertex, tessellation control and
// evaluation, geometry, fragment), leaving out those without a path.
std::vector<StagePath> stagePathsOf(const PipelineConfig& config);
// The vertex stage's specialisation constants of a configuration, as the words the pipeline
// gives them.
Specialisation vertexSpecialisationOf(const PipelineConfig& config);
// Throws, naming the file and the mismatch, unless the stages' code fits the configuration's
// layout and vertex input and each stage reads what the one before it writes.
void requireFittingStages(const PipelineConfig& config, const ShaderCode& code);

class GraphicsPipeline {
public:
  GraphicsPipeline(DeviceContext& context, Swapchain& swapchain);

  void build(const PipelineConfig& config);
  // Builds the pipeline again from its configuration, over the same layout, for a render pass
  // or sample count that changed; sampleShading replaces the configuration's.
  void rebuild(bool sampleShading);
  void destroy();

  // The configuration of the last build; its shader paths name the stages.
  const PipelineConfig& configuration() const { return config; }
  // The SPIR-V of each stage, by its path: read once by build, never again from the files.
  const ShaderCode& stageCode() const { return code; }
  // A pipeline like the built one, over the same layout, whose stages take their code from
  // replacements where it has some. The caller owns it; nothing of this object changes.
  VkPipeline buildReplacement(const ShaderCode& replacements) const;
  // The pipeline now in use was built from replacements: later builds use their code too.
  void keepCode(const ShaderCode& replacements) { keepReplacements(code, replacements); }

  VkPipelineLayout layout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  DeviceContext& context;
  DescriptorSetLayout* setLayout = nullptr;
  Swapchain& swapchain;

private:
  VkPipeline createPipeline(const PipelineConfig& config, const ShaderCode* replacements) const;

  PipelineConfig config;
  ShaderCode code;
};

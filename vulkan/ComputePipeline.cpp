/*
 * Builds and owns the particle compute pipeline, which can later be swapped for one with another
 * particle count or newly loaded shader code. init loads the SPIR-V, then makes the layouts and
 * the pipeline. Both later paths, rebuild and the buildReplacement/swapIn pair, go through
 * makePipeline, reuse the pipeline layout made by init and leave the current pipeline in place
 * until its successor exists.
 */
#include "vulkan/ComputePipeline.h"

#include "vulkan/DeviceContext.h"
#include "vulkan/ShaderInterface.h"
#include "vulkan/ShaderModule.h"
#include "vulkan/VulkanError.h"

#include <algorithm>
#include <array>
#include <utility>

uint32_t fitWorkGroupSize(uint32_t wanted, const VkPhysicalDeviceLimits& limits) {
  // With 256 wanted and limits of 128 invocations and 512 along x, the result is 128. The floor of
  // 1 keeps groupCount from dividing by zero.
  return std::max(1u, std::min({wanted, limits.maxComputeWorkGroupInvocations,
                                limits.maxComputeWorkGroupSize[0]}));
}

ComputePipeline::ComputePipeline(std::string shaderPath, DeviceContext* context)
    : shaderPath(std::move(shaderPath)), context(context),
      descriptorSetLayout(std::make_unique<DescriptorSetLayout>(context)) {}

void ComputePipeline::init() {
  // Loaded first because makePipeline reads this entry with at, which throws if it is absent.
  code[shaderPath] = readSpirv(shaderPath);
  createDescriptorSetLayout();
  requireFittingStages();
  createPipeline();
}

const std::vector<VkVertexInputAttributeDescription>& ComputePipeline::vertexAttributes() const {
  // Static because the caller receives a reference that must outlive the call.
  static const std::vector<VkVertexInputAttributeDescription> kNoAttributes;
  return kNoAttributes;
}

Specialisation ComputePipeline::specialisation(VkShaderStageFlagBits) const {
  // Must agree with words in makePipeline, which feeds the same two values to the shader.
  return {{0, workGroupSize()}, {1, simulatedParticles}};
}

void ComputePipeline::createDescriptorSetLayout() {
  // No binding number is passed, so the order of these calls must match the shader's bindings.
  descriptorSetLayout->addBinding(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT,
                                  1);
  descriptorSetLayout->addBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT,
                                  1);
  descriptorSetLayout->addBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT,
                                  1);
  descriptorSetLayout->create();
}

void ComputePipeline::createPipeline() {
  VkPipelineLayoutCreateInfo layoutInfo{};
  layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layoutInfo.setLayoutCount = 1;
  layoutInfo.pSetLayouts = &descriptorSetLayout->layout;
  vkCheck(vkCreatePipelineLayout(context->device, &layoutInfo, nullptr, &pipelineLayout),
          "failed to create compute pipeline layout!");
  try {
    pipeline = makePipeline(nullptr, simulatedParticles);
  } catch (...) {
    // A failed pipeline must not leave the layout behind; the error still reaches the caller.
    destroyHandle(context->device, pipelineLayout, vkDestroyPipelineLayout);
    throw;
  }
}

uint32_t ComputePipeline::workGroupSize() const {
  return fitWorkGroupSize(kParticleGroupSize, context->selectedPhysicalDevice().properties.limits);
}

void ComputePipeline::rebuild(uint32_t simulated) {
  // Created before anything is destroyed, so a throw here leaves the old pipeline and count in
  // force.
  VkPipeline created = makePipeline(nullptr, simulated);
  destroyHandle(context->device, pipeline, vkDestroyPipeline);
  pipeline = created;
  simulatedParticles = simulated;
}

uint32_t ComputePipeline::groupCount() const {
  const uint32_t size = workGroupSize();
  // Rounds up: 1000 particles in groups of 256 give (1000 + 255) / 256 = 4. Zero particles still
  // give one group.
  return std::clamp((simulatedParticles + size - 1) / size, 1u, kParticleGroups);
}

VkPipeline ComputePipeline::buildReplacement(const ShaderCode& replacements) const {
  return makePipeline(&replacements, simulatedParticles);
}

VkPipeline ComputePipeline::swapIn(VkPipeline replacement, const ShaderCode& replacements) {
  keepReplacements(code, replacements);
  // The old pipeline is handed back undestroyed, so the caller must destroy it once the device has
  // finished with it.
  return std::exchange(pipeline, replacement);
}

VkPipeline ComputePipeline::makePipeline(const ShaderCode* replacements, uint32_t simulated) const {
  ShaderStages shader(context->device);
  const bool replaced = replacements != nullptr && replacements->contains(shaderPath);
  shader.add(VK_SHADER_STAGE_COMPUTE_BIT,
             replaced ? replacements->at(shaderPath) : code.at(shaderPath));
  const std::array<uint32_t, 2> words = {workGroupSize(), simulated};
  // Has to live until vkCreateComputePipelines returns, since pipelineInfo points into it.
  const ConstantWords constants(words.data(), words.size());

  VkComputePipelineCreateInfo pipelineInfo{};
  pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  pipelineInfo.flags = 0;
  pipelineInfo.stage = shader.stages.front();
  pipelineInfo.stage.pSpecializationInfo = constants.info();
  pipelineInfo.layout = pipelineLayout;
  pipelineInfo.basePipelineHandle = VK_NULL_HANDLE;
  pipelineInfo.basePipelineIndex = 0;
  VkPipeline created = VK_NULL_HANDLE;
  vkCheck(vkCreateComputePipelines(context->device, context->pipelineCache.handle, 1, &pipelineInfo,
                                   nullptr, &created),
          "failed to create compute pipeline!");
  return created;
}

void ComputePipeline::destroy() {
  VkDevice device = context->device;
  destroyHandle(device, pipeline, vkDestroyPipeline);
  destroyHandle(device, pipelineLayout, vkDestroyPipelineLayout);
  descriptorSetLayout->destroy();
}

/*
 * Builds a compute pipeline from one SPIR-V file, together with its descriptor set layout and
 * pipeline layout. The set layout comes first because the pipeline layout refers to it, and the
 * pipeline refers to both that layout and the shader module. The module lives only while
 * createPipeline runs; the rest stays until destroy.
 */
#include "resources/ComputePipeline.h"

#include "vulkan/DeviceContext.h"
#include "vulkan/GraphicsPipeline.h"
#include "vulkan/VulkanError.h"

#include <stdexcept>
#include <utility>
#include <vector>

ComputePipeline::ComputePipeline(std::string shaderPath, DeviceContext* context)
    : shaderPath(std::move(shaderPath)), context(context),
      descriptorSetLayout(std::make_unique<DescriptorSetLayout>(context)) {}

void ComputePipeline::init() {
  createDescriptorSetLayout();
  createPipeline();
}

void ComputePipeline::createDescriptorSetLayout() {
  // One uniform buffer and two storage buffers, visible to the compute stage alone. The shader's
  // declarations and the descriptor sets bound at dispatch have to agree with this layout.
  descriptorSetLayout->addBinding(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT,
                                  1);
  descriptorSetLayout->addBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT,
                                  1);
  descriptorSetLayout->addBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT,
                                  1);
  descriptorSetLayout->create();
}

void ComputePipeline::createPipeline() {
  VkDevice device = context->device;
  const std::vector<char> code = readFile(shaderPath);
  VkShaderModule shaderModule = createShaderModule(device, code);

  VkPipelineShaderStageCreateInfo stage{};
  stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  stage.module = shaderModule;
  stage.pName = "main";

  VkPipelineLayoutCreateInfo layoutInfo{};
  layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  // A single descriptor set and, through the zeroed structure, no push constant ranges.
  layoutInfo.setLayoutCount = 1;
  layoutInfo.pSetLayouts = &descriptorSetLayout->layout;
  const VkResult created = vkCreatePipelineLayout(device, &layoutInfo, nullptr, &pipelineLayout);
  if (created != VK_SUCCESS) {
    // The module is a local handle with no owner, so it is destroyed before the failure is
    // reported.
    vkDestroyShaderModule(device, shaderModule, nullptr);
    vkCheck(created, "failed to create compute pipeline layout!");
  }

  VkComputePipelineCreateInfo pipelineInfo{};
  pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  pipelineInfo.flags = 0;
  pipelineInfo.stage = stage;
  pipelineInfo.layout = pipelineLayout;
  pipelineInfo.basePipelineHandle = VK_NULL_HANDLE;
  pipelineInfo.basePipelineIndex = 0;
  const VkResult result =
      vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline);
  // Vulkan needs the module only during pipeline creation. Destroying it before the result is
  // checked covers success and failure with one call.
  vkDestroyShaderModule(device, shaderModule, nullptr);
  vkCheck(result, "failed to create compute pipeline!");
}

void ComputePipeline::destroy() {
  VkDevice device = context->device;
  vkDestroyPipeline(device, pipeline, nullptr);
  // Vulkan ignores a null handle in its destroy calls, so clearing the members keeps a repeated
  // call from destroying the same object twice.
  pipeline = VK_NULL_HANDLE;
  vkDestroyPipelineLayout(device, pipelineLayout, nullptr);
  pipelineLayout = VK_NULL_HANDLE;
  descriptorSetLayout->destroy();
}

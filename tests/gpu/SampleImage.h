/*
 * Runs a compute shader once over an image and hands back the floats it wrote, so a test can
 * compare texel values on the CPU. Pipeline, buffer and descriptor pool are built for the call and
 * destroyed before it returns. No barrier is recorded for the image, so it must already be in the
 * layout that its descriptor info names.
 */
#pragma once

#include "resources/Buffer.h"
#include "tests/gpu/ResourceReadback.h"
#include "vulkan/ComputePipeline.h"
#include "vulkan/Descriptors.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/ShaderModule.h"

#include <cstring>
#include <string>
#include <vector>

// Runs a one-invocation compute shader (spirv) with the image at binding 0 and a storage buffer
// of floatCount floats at binding 1, and returns what it wrote there.
inline std::vector<float> sampleImage(DeviceContext& context, const VkDescriptorImageInfo& image,
                                      const std::string& spirv, size_t floatCount) {
  ComputePipeline sampler(spirv, &context);
  // addBinding takes no number, so the order counts: image first, buffer second, matching bindings
  // 0 and 1 in the writes below.
  sampler.descriptorSetLayout->addBinding(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER,
                                          VK_SHADER_STAGE_COMPUTE_BIT, 1);
  sampler.descriptorSetLayout->addBinding(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
                                          VK_SHADER_STAGE_COMPUTE_BIT, 1);
  sampler.descriptorSetLayout->create();
  VkPipelineLayoutCreateInfo layoutInfo{};
  layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layoutInfo.setLayoutCount = 1;
  layoutInfo.pSetLayouts = &sampler.descriptorSetLayout->layout;
  vkCreatePipelineLayout(context.device, &layoutInfo, nullptr, &sampler.pipelineLayout);
  VkShaderModule module = createShaderModule(context.device, readFile(spirv));
  VkComputePipelineCreateInfo pipelineInfo{};
  pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
  pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
  pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
  pipelineInfo.stage.module = module;
  pipelineInfo.stage.pName = "main";
  pipelineInfo.layout = sampler.pipelineLayout;
  vkCreateComputePipelines(context.device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr,
                           &sampler.pipeline);
  // Vulkan lets a shader module go once the pipelines made from it exist.
  vkDestroyShaderModule(context.device, module, nullptr);

  // Starting from zeros means that a float the shader never writes reads as 0 and not as leftover
  // memory.
  const std::vector<float> zeros(floatCount, 0.0f);
  Buffer output(&context);
  output.init(zeros.data(), zeros.size() * sizeof(float),
              VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT);
  DescriptorPool pool(&context);
  pool.create(sampler.descriptorSetLayout->bindingTypes(), 1);
  DescriptorSet set(&context, &pool, nullptr, &sampler);
  set.allocate(1);
  const VkDescriptorBufferInfo outputInfo = output.descriptorInfo();
  set.writeCombinedImageSampler(&image, 0, 0);
  set.writeStorageBuffer(&outputInfo, 1, 0);
  set.update();

  VkCommandBuffer commandBuffer = context.beginSingleTimeCommands();
  vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, sampler.pipeline);
  set.bind(commandBuffer, 0);
  vkCmdDispatch(commandBuffer, 1, 1, 1);
  // No fence is waited on here, so the destroy calls below count on the work being finished by
  // then.
  context.endSingleTimeCommands(commandBuffer);

  const std::vector<uint8_t> bytes = readBuffer(context, output.buffer, output.size);
  std::vector<float> values(zeros.size());
  // The length comes from the read-back and must equal the size of values: 5 floats are 20 bytes
  // on both sides.
  std::memcpy(values.data(), bytes.data(), bytes.size());
  // Destroying the pool also frees the set allocated from it.
  pool.destroy();
  output.destroy();
  sampler.destroy();
  return values;
}

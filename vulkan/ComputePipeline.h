#pragma once

#include "vulkan/Descriptors.h"

#include <vulkan/vulkan.h>

#include <memory>
#include <string>

class DeviceContext;

// The compute pipeline of the particle simulation: set 0 holds a uniform buffer (binding 0)
// and two storage buffers (bindings 1 and 2), all for the compute stage.
class ComputePipeline {
public:
  ComputePipeline(std::string shaderPath, DeviceContext* context);

  void init();
  void destroy();

  std::string shaderPath;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  DeviceContext* context = nullptr;
  std::unique_ptr<DescriptorSetLayout> descriptorSetLayout;

private:
  void createDescriptorSetLayout();
  void createPipeline();
};

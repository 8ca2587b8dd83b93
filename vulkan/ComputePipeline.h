#pragma once

#include "vulkan/Descriptors.h"
#include "vulkan/ShaderModule.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <string>

class DeviceContext;

// The largest work group of at most wanted invocations that the device limits allow along x.
uint32_t fitWorkGroupSize(uint32_t wanted, const VkPhysicalDeviceLimits& limits);

// The compute pipeline of the particle simulation: set 0 holds a uniform buffer (binding 0)
// and two storage buffers (bindings 1 and 2), all for the compute stage. The shader's work-group
// size is specialisation constant 0: kParticleGroupSize where the device allows it, otherwise
// the device's largest; each invocation then simulates more than one particle.
class ComputePipeline {
public:
  ComputePipeline(std::string shaderPath, DeviceContext* context);

  void init();
  void destroy();

  // A pipeline like the built one, over the same layout, with the shader's code taken from
  // replacements where it has some. The caller owns it; nothing of this object changes.
  VkPipeline buildReplacement(const ShaderCode& replacements) const;
  // The shader's SPIR-V by its path: read once by init, never again from the file.
  const ShaderCode& stageCode() const { return code; }
  // The pipeline now in use was built from replacements: later builds use their code too.
  void keepCode(const ShaderCode& replacements) { keepReplacements(code, replacements); }
  // The work-group size the pipeline gives the shader's specialisation constant 0.
  uint32_t workGroupSize() const;

  std::string shaderPath;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  DeviceContext* context = nullptr;
  std::unique_ptr<DescriptorSetLayout> descriptorSetLayout;

private:
  void createDescriptorSetLayout();
  void createPipeline();
  VkPipeline makePipeline(const ShaderCode* replacements) const;

  ShaderCode code;
};

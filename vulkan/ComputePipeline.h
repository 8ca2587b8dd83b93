#pragma once

#include "shared_constants.h"
#include "vulkan/Descriptors.h"
#include "vulkan/ReloadablePipeline.h"
#include "vulkan/ShaderModule.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DeviceContext;

// The largest work group of at most wanted invocations that the device limits allow along x.
uint32_t fitWorkGroupSize(uint32_t wanted, const VkPhysicalDeviceLimits& limits);

// The compute pipeline of the particle simulation: set 0 holds a uniform buffer (binding 0)
// and two storage buffers (bindings 1 and 2), all for the compute stage. The shader's work-group
// size is specialisation constant 0: kParticleGroupSize where the device allows it, otherwise
// the device's largest; each invocation then simulates more than one particle. Constant 1 is how
// many of each buffer's particles are simulated.
class ComputePipeline final : public ReloadablePipeline {
public:
  ComputePipeline(std::string shaderPath, DeviceContext* context);

  void init();
  void destroy();
  // Builds the pipeline again to simulate another number of particles (the device idle).
  void rebuild(uint32_t simulated);

  std::vector<StagePath> stagePaths() const override {
    return {{VK_SHADER_STAGE_COMPUTE_BIT, shaderPath}};
  }
  const ShaderCode& stageCode() const override { return code; }
  const std::vector<VkDescriptorSetLayoutBinding>& setBindings() const override {
    return descriptorSetLayout->bindings;
  }
  const std::vector<VkVertexInputAttributeDescription>& vertexAttributes() const override;
  // Constant 0 takes workGroupSize, constant 1 simulatedParticles.
  Specialisation specialisation(VkShaderStageFlagBits stage) const override;
  bool pushConstants(VkShaderStageFlagBits) const override { return false; }
  VkPipeline buildReplacement(const ShaderCode& replacements) const override;
  VkPipeline swapIn(VkPipeline replacement, const ShaderCode& replacements) override;
  // The work-group size the pipeline gives the shader's specialisation constant 0.
  uint32_t workGroupSize() const;
  // Work groups a dispatch needs: kParticleGroups for all the particles, and for a share only as
  // many as give each simulated particle an invocation of its own, at most kParticleGroups.
  uint32_t groupCount() const;

  std::string shaderPath;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
  VkPipeline pipeline = VK_NULL_HANDLE;
  DeviceContext* context = nullptr;
  std::unique_ptr<DescriptorSetLayout> descriptorSetLayout;
  // The first this many particles of each buffer are simulated; set before init, then by rebuild.
  uint32_t simulatedParticles = kParticleCount;

private:
  void createDescriptorSetLayout();
  void createPipeline();
  VkPipeline makePipeline(const ShaderCode* replacements, uint32_t simulated) const;

  ShaderCode code;
};

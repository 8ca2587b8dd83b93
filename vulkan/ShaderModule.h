#pragma once

#include <vulkan/vulkan.h>

#include <string>
#include <vector>

// Reads a whole file into memory; "failed to open file!" when it cannot be opened.
std::vector<char> readFile(const std::string& path);
// Creates a shader module from SPIR-V bytes after checking size and magic number.
VkShaderModule createShaderModule(VkDevice device, const std::vector<char>& code);

// The shader stages of one pipeline. The modules live only until the pipeline exists; they are
// destroyed with this object, also when building the pipeline fails.
class ShaderStages {
public:
  explicit ShaderStages(VkDevice device);
  ~ShaderStages();
  ShaderStages(const ShaderStages&) = delete;
  ShaderStages& operator=(const ShaderStages&) = delete;

  // Reads path, creates its module and appends the stage's create-info.
  void add(VkShaderStageFlagBits stage, const std::string& path);

  VkDevice device;
  std::vector<VkShaderModule> modules;
  std::vector<VkPipelineShaderStageCreateInfo> stages;
};

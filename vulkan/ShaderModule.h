#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// SPIR-V to use in place of files, by the path the pipeline would read (a shader rebuilt while
// the program runs, before it is written out).
using ShaderCode = std::map<std::string, std::vector<uint32_t>>;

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

  // Reads path (or takes its code from replacements), creates its module and appends the
  // stage's create-info.
  void add(VkShaderStageFlagBits stage, const std::string& path,
           const ShaderCode* replacements = nullptr);

  VkDevice device;
  std::vector<VkShaderModule> modules;
  std::vector<VkPipelineShaderStageCreateInfo> stages;
};

#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// SPIR-V by the path of the file it came from or replaces: the code a pipeline was built with, or
// a shader rebuilt while the program runs.
using ShaderCode = std::map<std::string, std::vector<uint32_t>>;

// Reads a whole file into memory; "failed to open file!" when it cannot be opened.
std::vector<char> readFile(const std::string& path);
// SPIR-V bytes as words; "Failed to create shader module!" when their size or magic number says
// they are not SPIR-V.
std::vector<uint32_t> spirvWords(const std::vector<char>& bytes);
// Reads a SPIR-V file into words, with the messages of readFile and spirvWords.
std::vector<uint32_t> readSpirv(const std::string& path);
// Creates a shader module from SPIR-V bytes or words after checking size and magic number.
VkShaderModule createShaderModule(VkDevice device, const std::vector<char>& code);
VkShaderModule createShaderModule(VkDevice device, const std::vector<uint32_t>& words);
// Replaces the code of each path of kept that replacements has code for.
void keepReplacements(ShaderCode& kept, const ShaderCode& replacements);

// The shader stages of one pipeline. The modules live only until the pipeline exists; they are
// destroyed with this object, also when building the pipeline fails.
class ShaderStages {
public:
  explicit ShaderStages(VkDevice device);
  ~ShaderStages();
  ShaderStages(const ShaderStages&) = delete;
  ShaderStages& operator=(const ShaderStages&) = delete;

  // Creates the module of words and appends the stage's create-info.
  void add(VkShaderStageFlagBits stage, const std::vector<uint32_t>& words);

  VkDevice device;
  std::vector<VkShaderModule> modules;
  std::vector<VkPipelineShaderStageCreateInfo> stages;
};

// Specialisation of one stage from 32-bit words (floats or integers): constant_id i takes word i.
static_assert(sizeof(float) == sizeof(uint32_t));
class ConstantWords {
public:
  ConstantWords(const void* words, size_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      entries.push_back({i, static_cast<uint32_t>(i * sizeof(uint32_t)), sizeof(uint32_t)});
    }
    specialisation.mapEntryCount = static_cast<uint32_t>(entries.size());
    specialisation.pMapEntries = entries.data();
    specialisation.dataSize = count * sizeof(uint32_t);
    specialisation.pData = words;
  }
  ConstantWords(const ConstantWords&) = delete;
  ConstantWords& operator=(const ConstantWords&) = delete;

  // Null without constants.
  const VkSpecializationInfo* info() const { return entries.empty() ? nullptr : &specialisation; }

private:
  std::vector<VkSpecializationMapEntry> entries;
  VkSpecializationInfo specialisation{};
};

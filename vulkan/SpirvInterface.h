#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What a SPIR-V module asks of the pipeline it goes into: its entry points, the descriptors its
// code uses, its vertex inputs and whether it uses push constants. Read from the module's own
// declarations, so a rebuilt shader can be checked against the layout and vertex input of the
// pipeline it replaces a stage of before the driver sees it.

enum class NumericKind { Float, SignedInt, UnsignedInt, Other };

struct ShaderEntryPoint {
  VkShaderStageFlagBits stage;
  std::string name;
};

struct ShaderBinding {
  uint32_t set = 0;
  uint32_t binding = 0;
  VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;
  uint32_t count = 1;
};

struct ShaderInput {
  uint32_t location = 0;
  NumericKind kind = NumericKind::Other;
};

struct ShaderInterface {
  std::vector<ShaderEntryPoint> entryPoints;
  // Descriptors that a function of the module refers to; declared but unused ones are left out,
  // as the layout need not hold them.
  std::vector<ShaderBinding> bindings;
  // Inputs with a location (built-in ones left out), one per location they fill.
  std::vector<ShaderInput> inputs;
  bool pushConstants = false;
};

// Reads the interface of a module; on a malformed one, none, with the reason in error.
std::optional<ShaderInterface> readShaderInterface(const std::vector<uint32_t>& words,
                                                   std::string& error);

// Whether a module fits a pipeline: an entry point "main" for stage, every descriptor it uses in
// set 0 of the layout with the same type, enough descriptors and the stage among its stages, no
// push constants, and (vertex stage) every input location among the attributes with the same
// numeric type. Empty when it fits, else what does not.
std::string checkShaderInterface(const ShaderInterface& shader, VkShaderStageFlagBits stage,
                                 const std::vector<VkDescriptorSetLayoutBinding>& layout,
                                 const std::vector<VkVertexInputAttributeDescription>& attributes);

// The numeric type a shader reads a vertex attribute of this format as.
NumericKind numericKindOf(VkFormat format);

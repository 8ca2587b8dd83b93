#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// What a SPIR-V module asks of the pipeline it goes into, as SPIRV-Cross's reflection reads it:
// its entry points, the descriptors its code uses, its stage inputs and outputs with a location
// and whether it uses push constants. A rebuilt shader is checked against the layout, the vertex
// input and the neighbouring stages of the pipeline it replaces a stage of before the driver sees
// it.

enum class NumericKind { Float, SignedInt, UnsignedInt, Other };

struct ShaderEntryPoint {
  VkShaderStageFlagBits stage;
  std::string name;
};

// One dimension of a descriptor array: a literal length, or the length a specialisation constant
// gives (value is then the module's default).
struct ArrayLength {
  uint32_t value = 1;
  std::optional<uint32_t> constantId;
};

struct ShaderBinding {
  uint32_t set = 0;
  uint32_t binding = 0;
  VkDescriptorType type = VK_DESCRIPTOR_TYPE_MAX_ENUM;
  std::vector<ArrayLength> lengths; // none for a single descriptor
};

// One location of a stage input or output: the 32-bit components it fills (from component, count
// components) and their numeric type. A variable spanning several locations (a matrix, an array,
// a 64-bit vector) has one of these per location; the outer per-vertex array of tessellation and
// geometry stages is left out.
struct InterfaceSlot {
  uint32_t location = 0;
  uint32_t component = 0;
  uint32_t components = 0;
  NumericKind kind = NumericKind::Other;
  uint32_t bits = 32;
  bool patch = false; // a per-patch variable of the tessellation stages
};

struct ShaderInterface {
  std::vector<ShaderEntryPoint> entryPoints;
  // Descriptors that the entry point's code uses; declared but unused ones are left out, as the
  // layout need not hold them.
  std::vector<ShaderBinding> bindings;
  // Inputs with a location that the code reads; built-in ones are left out.
  std::vector<InterfaceSlot> inputs;
  // Outputs with a location, whether written or not; built-in ones are left out.
  std::vector<InterfaceSlot> outputs;
  bool pushConstants = false;
};

// Values a pipeline gives specialisation constants: the 32-bit word for each constant id.
using Specialisation = std::map<uint32_t, uint32_t>;

// Reads the interface of the module's entry point "main" for stage (the entry points alone when it
// has none); none, with the reason in error, for a module the library cannot read.
std::optional<ShaderInterface> reflectShader(const std::vector<uint32_t>& words,
                                             VkShaderStageFlagBits stage, std::string& error);

// Whether a module fits a pipeline: an entry point "main" for stage, every descriptor it uses in
// set 0 of the layout with the same type, enough descriptors (array lengths taken from
// specialisation where it sets them) and the stage among its stages, push constants only where
// the layout has a range for the stage (pushConstants), and
// (vertex stage) every input location among the attributes, of a format whose numeric type is
// known, with the same numeric type. Empty when it fits, else what does not.
std::string checkShaderInterface(const ShaderInterface& shader, VkShaderStageFlagBits stage,
                                 const std::vector<VkDescriptorSetLayoutBinding>& layout,
                                 const std::vector<VkVertexInputAttributeDescription>& attributes,
                                 const Specialisation& specialisation = {},
                                 bool pushConstants = false);

// Whether every input that consumer reads is written by producer, the stage before it: an output
// at the same location (per patch or per vertex alike) with the same numeric type and at least
// the components the input reads. Empty when it is, else what is missing, naming both stages and
// the location.
std::string checkStageInterface(const ShaderInterface& producer,
                                VkShaderStageFlagBits producerStage,
                                const ShaderInterface& consumer,
                                VkShaderStageFlagBits consumerStage);

// One stage of a pipeline as the pipeline checks: its SPIR-V, a name for messages (the file) and
// whether it is checked against the pipeline (every stage at start-up; only the replaced ones on
// a reload, whose others were checked when they were built).
struct PipelineStageCode {
  VkShaderStageFlagBits stage;
  std::string name;
  const std::vector<uint32_t>* words = nullptr;
  bool checked = true;
  Specialisation specialisation;
  bool pushConstants = false; // the pipeline's layout has push constants for this stage
};

struct PipelineMismatch {
  std::string stage; // the name of the stage that does not fit
  std::string problem;
};

// Whether the stages of one pipeline (in pipeline order) fit it and each other: each checked
// stage against the layout and vertex input (checkShaderInterface), and each pair of neighbours
// with a checked stage among them (checkStageInterface). None when they fit, else the first
// mismatch.
std::optional<PipelineMismatch>
checkPipelineStages(const std::vector<PipelineStageCode>& stages,
                    const std::vector<VkDescriptorSetLayoutBinding>& layout,
                    const std::vector<VkVertexInputAttributeDescription>& attributes);
// The failure of a pipeline whose shader files do not fit it, naming the stage and the problem.
std::runtime_error pipelineMismatchError(const PipelineMismatch& mismatch);

// The numeric type a shader reads a vertex attribute of this format as; Other for a format whose
// components the Vulkan headers do not describe.
NumericKind numericKindOf(VkFormat format);

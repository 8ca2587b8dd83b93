/*
 * Reads a SPIR-V binary and compares what it declares with a pipeline's layout and vertex input.
 * readShaderInterface has parse walk the words once into a Module, tables keyed by result id, and
 * then resolves each variable through them: from pointer to pointee, through arrays to the element
 * type. The resulting ShaderInterface owns its data, whereas the Module's instructions point into
 * the caller's word vector and must not outlive it. checkShaderInterface needs just that result
 * and returns the first mismatch it meets as text, or an empty string.
 */
#include "vulkan/SpirvInterface.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace {

// Compared as a whole word, so a module stored in the other byte order is refused too.
constexpr uint32_t kMagic = 0x07230203;
constexpr size_t kHeaderWords = 5;

// Opcodes, decorations, storage classes and dimensions, as SPIR-V numbers them.
enum Op : uint32_t {
  OpEntryPoint = 15,
  OpTypeInt = 21,
  OpTypeFloat = 22,
  OpTypeVector = 23,
  OpTypeMatrix = 24,
  OpTypeImage = 25,
  OpTypeSampler = 26,
  OpTypeSampledImage = 27,
  OpTypeArray = 28,
  OpTypeRuntimeArray = 29,
  OpTypeStruct = 30,
  OpTypePointer = 32,
  OpConstant = 43,
  OpFunction = 54,
  OpVariable = 59,
  OpDecorate = 71,
};
enum Decoration : uint32_t {
  Block = 2,
  BufferBlock = 3,
  BuiltIn = 11,
  Location = 30,
  Binding = 33,
  DescriptorSet = 34,
};
enum StorageClass : uint32_t {
  UniformConstant = 0,
  Input = 1,
  Uniform = 2,
  PushConstant = 9,
  StorageBuffer = 12,
};
constexpr uint32_t kDimBuffer = 5;
constexpr uint32_t kDimSubpassData = 6;
// The value of an image type's Sampled operand that marks an image used without a sampler.
constexpr uint32_t kSampledAsStorage = 2;

// An execution model outside these six gives nullopt, and readShaderInterface then leaves the
// entry point out instead of failing.
std::optional<VkShaderStageFlagBits> stageOfModel(uint32_t model) {
  switch (model) {
  case 0:
    return VK_SHADER_STAGE_VERTEX_BIT;
  case 1:
    return VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT;
  case 2:
    return VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT;
  case 3:
    return VK_SHADER_STAGE_GEOMETRY_BIT;
  case 4:
    return VK_SHADER_STAGE_FRAGMENT_BIT;
  case 5:
    return VK_SHADER_STAGE_COMPUTE_BIT;
  default:
    return std::nullopt;
  }
}

// The numbers are optional because absent and 0 differ: readInputs skips a variable without a
// location, while readShaderInterface takes 0 for a missing set or binding.
struct Decorations {
  std::optional<uint32_t> set;
  std::optional<uint32_t> binding;
  std::optional<uint32_t> location;
  bool builtIn = false;
  bool block = false;
  bool bufferBlock = false;
};

struct Instruction {
  uint32_t opcode;
  const uint32_t* operands; // the words after the opcode word
  size_t count;
};

struct Module {
  // The operands kept here start after the result id, so operands[0] of an array, vector or matrix
  // is its element, component or column type, and operands[1] of a pointer is its pointee.
  std::unordered_map<uint32_t, Instruction> types; // by result id
  // Holds the first literal word of each constant, which is enough for the array lengths it is
  // read for.
  std::unordered_map<uint32_t, uint32_t> constants;
  std::unordered_map<uint32_t, Decorations> decorations;
  struct Variable {
    uint32_t id;
    uint32_t pointerType;
    uint32_t storageClass;
  };
  std::vector<Variable> variables;
  struct Entry {
    uint32_t model;
    std::string name;
    std::vector<uint32_t> interface;
  };
  std::vector<Entry> entries;
  // Takes in each operand word from the first OpFunction on, literals as well as ids. A variable
  // whose id is missing here is surely unreferenced; one that is present may merely equal a
  // literal.
  std::unordered_set<uint32_t> usedInFunctions;

  const Instruction* type(uint32_t id) const {
    auto found = types.find(id);
    return found == types.end() ? nullptr : &found->second;
  }
  const Decorations* decorationsOf(uint32_t id) const {
    auto found = decorations.find(id);
    return found == decorations.end() ? nullptr : &found->second;
  }
};

// A literal string starting at operand index first: its text and the operand after it.
std::string_view literalString(const Instruction& instruction, size_t first, size_t& next) {
  const char* text = reinterpret_cast<const char*>(instruction.operands + first);
  // The search stops at the end of the instruction, so text without a terminator cannot lead into
  // the next one.
  const size_t maxLength = (instruction.count - first) * sizeof(uint32_t);
  const size_t length = std::find(text, text + maxLength, '\0') - text;
  // The terminator always takes part of a word: "main" has length 4, so 4 / 4 + 1 = 2 words, and
  // from operand 2 the next one is 4. Unterminated text gives count + 1, which is why callers
  // compare next with count before using it.
  next = first + length / sizeof(uint32_t) + 1;
  return {text, length};
}

// Makes one pass, relying on SPIR-V's fixed order: entry points, decorations, types and global
// variables all come before the first function. Instructions too short for their operands are
// passed over, whereas a bad header or word count fails the whole module.
bool parse(const std::vector<uint32_t>& words, Module& module, std::string& error) {
  if (words.size() < kHeaderWords || words[0] != kMagic) {
    error = "not a SPIR-V module";
    return false;
  }
  bool inFunctions = false;
  size_t at = kHeaderWords;
  while (at < words.size()) {
    // The high half of an instruction's first word is its length including that word, the low half
    // its opcode: 0x0004003B is 4 words of opcode 59, an OpVariable with 3 operands.
    const uint32_t wordCount = words[at] >> 16;
    // A length of 0 would never advance the loop. Comparing with the words left, instead of adding
    // to at, cannot overflow.
    if (wordCount == 0 || wordCount > words.size() - at) {
      error = "a SPIR-V instruction runs past the end of the module";
      return false;
    }
    const Instruction instruction{words[at] & 0xffffu, words.data() + at + 1, wordCount - 1u};
    const uint32_t* op = instruction.operands;
    const size_t count = instruction.count;
    at += wordCount;
    // Stays set to the end of the module, so function bodies add nothing but ids: their local
    // variables never reach module.variables.
    if (inFunctions || instruction.opcode == OpFunction) {
      inFunctions = true;
      module.usedInFunctions.insert(op, op + count);
      continue;
    }
    switch (instruction.opcode) {
    case OpEntryPoint:
      // The operands are the execution model, the function's id, the name and then the interface
      // ids, so the name starts at index 2.
      if (count >= 3) {
        size_t next = 0;
        Module::Entry entry{op[0], std::string(literalString(instruction, 2, next)), {}};
        if (next < count) {
          entry.interface.assign(op + next, op + count);
        }
        module.entries.push_back(std::move(entry));
      }
      break;
    case OpTypeInt:
    case OpTypeFloat:
    case OpTypeVector:
    case OpTypeMatrix:
    case OpTypeImage:
    case OpTypeSampler:
    case OpTypeSampledImage:
    case OpTypeArray:
    case OpTypeRuntimeArray:
    case OpTypeStruct:
    case OpTypePointer:
      if (count >= 1) {
        module.types[op[0]] = {instruction.opcode, op + 1, count - 1};
      }
      break;
    case OpConstant:
      // The operands are the result type, the result id and the value; OpVariable below has the
      // same order, with the storage class last.
      if (count >= 3) {
        module.constants[op[1]] = op[2];
      }
      break;
    case OpVariable:
      if (count >= 3) {
        module.variables.push_back({op[1], op[0], op[2]});
      }
      break;
    case OpDecorate:
      if (count >= 2) {
        Decorations& decorations = module.decorations[op[0]];
        // A decoration that lacks its number is stored as absent, not as 0.
        const std::optional<uint32_t> value =
            count >= 3 ? std::optional<uint32_t>(op[2]) : std::nullopt;
        switch (op[1]) {
        case Block:
          decorations.block = true;
          break;
        case BufferBlock:
          decorations.bufferBlock = true;
          break;
        case BuiltIn:
          decorations.builtIn = true;
          break;
        case Location:
          decorations.location = value;
          break;
        case Binding:
          decorations.binding = value;
          break;
        case DescriptorSet:
          decorations.set = value;
          break;
        default:
          break;
        }
      }
      break;
    default:
      break;
    }
  }
  return true;
}

// Follows arrays from typeId down to their element type, multiplying their lengths into count;
// returns the element type's id.
uint32_t unwrapArrays(const Module& module, uint32_t typeId, uint32_t& count) {
  // Nested arrays multiply: 2 arrays of 3 elements take count from 1 to 2 to 6. A runtime array,
  // or a length that is not an OpConstant (a specialization constant, say), leaves count as it is.
  // The caller sets the starting value.
  for (const Instruction* type = module.type(typeId);
       type != nullptr && (type->opcode == OpTypeArray || type->opcode == OpTypeRuntimeArray) &&
       type->count >= 1;
       type = module.type(typeId)) {
    if (type->opcode == OpTypeArray && type->count >= 2) {
      auto length = module.constants.find(type->operands[1]);
      if (length != module.constants.end()) {
        count *= length->second;
      }
    }
    typeId = type->operands[0];
  }
  return typeId;
}

// The id of the type a pointer type points to; 0 when it is not a pointer type.
uint32_t pointeeId(const Module& module, uint32_t pointerType) {
  const Instruction* pointer = module.type(pointerType);
  if (pointer == nullptr || pointer->opcode != OpTypePointer || pointer->count < 2) {
    // No valid id is 0, so looking it up finds no type: readShaderInterface reports that as an
    // error.
    return 0;
  }
  return pointer->operands[1];
}

// The storage class settles buffers; for the rest the type's opcode does. type must not be null
// and typeId must already be free of arrays. VK_DESCRIPTOR_TYPE_MAX_ENUM stands for a type that
// cannot be told, which then fails the comparison with the layout.
VkDescriptorType descriptorTypeOf(const Module& module, uint32_t storageClass, uint32_t typeId,
                                  const Instruction* type) {
  if (storageClass == StorageBuffer) {
    return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  }
  if (storageClass == Uniform) {
    // Storage buffers may also be declared as Uniform with BufferBlock. That decoration sits on
    // the struct type, hence the lookup by typeId and not by the variable's id.
    const Decorations* decorations = module.decorationsOf(typeId);
    if (decorations != nullptr && decorations->bufferBlock) {
      return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    }
    return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  }
  switch (type->opcode) {
  case OpTypeSampledImage:
    return VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  case OpTypeSampler:
    return VK_DESCRIPTOR_TYPE_SAMPLER;
  case OpTypeImage: {
    // Operand 1 is the dimension and operand 5 the Sampled value, so six operands are needed.
    if (type->count < 6) {
      return VK_DESCRIPTOR_TYPE_MAX_ENUM;
    }
    const uint32_t dim = type->operands[1];
    const bool storage = type->operands[5] == kSampledAsStorage;
    if (dim == kDimBuffer) {
      return storage ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER
                     : VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    }
    // Must come before the storage test: subpass images carry the same Sampled value as storage
    // images and would be taken for them.
    if (dim == kDimSubpassData) {
      return VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT;
    }
    return storage ? VK_DESCRIPTOR_TYPE_STORAGE_IMAGE : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  }
  default:
    return VK_DESCRIPTOR_TYPE_MAX_ENUM;
  }
}

// Steps down to the component: a mat4 goes from matrix to vec4 to float and gives Float. A null
// type gives Other, which checkShaderInterface does not compare.
NumericKind scalarKind(const Module& module, const Instruction* type) {
  while (type != nullptr && (type->opcode == OpTypeVector || type->opcode == OpTypeMatrix)) {
    type = type->count >= 1 ? module.type(type->operands[0]) : nullptr;
  }
  if (type == nullptr) {
    return NumericKind::Other;
  }
  if (type->opcode == OpTypeFloat) {
    return NumericKind::Float;
  }
  if (type->opcode == OpTypeInt && type->count >= 2) {
    return type->operands[1] != 0 ? NumericKind::SignedInt : NumericKind::UnsignedInt;
  }
  return NumericKind::Other;
}

// Goes by the entry point's interface list, so a listed input counts even if no function reads it.
void readInputs(const Module& module, const Module::Entry& entry, ShaderInterface& shader) {
  for (uint32_t id : entry.interface) {
    auto variable = std::find_if(module.variables.begin(), module.variables.end(),
                                 [id](const Module::Variable& v) { return v.id == id; });
    if (variable == module.variables.end() || variable->storageClass != Input) {
      continue;
    }
    const Decorations* decorations = module.decorationsOf(id);
    if (decorations == nullptr || decorations->builtIn || !decorations->location) {
      continue;
    }
    uint32_t locations = 1;
    const Instruction* type =
        module.type(unwrapArrays(module, pointeeId(module, variable->pointerType), locations));
    // A matrix fills one location per column: a mat4 at location 3 yields inputs 3, 4, 5 and 6,
    // and an array of two such matrices yields 3 to 10.
    if (type != nullptr && type->opcode == OpTypeMatrix && type->count >= 2) {
      locations *= type->operands[1];
    }
    const NumericKind kind = scalarKind(module, type);
    for (uint32_t i = 0; i < locations; ++i) {
      shader.inputs.push_back({*decorations->location + i, kind});
    }
  }
}

const char* descriptorTypeName(VkDescriptorType type) {
  switch (type) {
  case VK_DESCRIPTOR_TYPE_SAMPLER:
    return "sampler";
  case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER:
    return "combined image sampler";
  case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
    return "sampled image";
  case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
    return "storage image";
  case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
    return "uniform texel buffer";
  case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER:
    return "storage texel buffer";
  case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
  case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC:
    return "uniform buffer";
  case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
  case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC:
    return "storage buffer";
  case VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT:
    return "input attachment";
  default:
    return "descriptor of an unknown type";
  }
}

// Whether a buffer has a dynamic offset is decided by the layout and does not show in SPIR-V, so
// both forms must match the plain type that descriptorTypeOf returns.
VkDescriptorType withoutDynamic(VkDescriptorType type) {
  if (type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC) {
    return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  }
  if (type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC) {
    return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  }
  return type;
}

const char* stageName(VkShaderStageFlagBits stage) {
  switch (stage) {
  case VK_SHADER_STAGE_VERTEX_BIT:
    return "vertex";
  case VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT:
    return "tessellation control";
  case VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT:
    return "tessellation evaluation";
  case VK_SHADER_STAGE_GEOMETRY_BIT:
    return "geometry";
  case VK_SHADER_STAGE_FRAGMENT_BIT:
    return "fragment";
  case VK_SHADER_STAGE_COMPUTE_BIT:
    return "compute";
  default:
    return "unknown";
  }
}

const char* numericKindName(NumericKind kind) {
  switch (kind) {
  case NumericKind::Float:
    return "float";
  case NumericKind::SignedInt:
    return "signed integer";
  case NumericKind::UnsignedInt:
    return "unsigned integer";
  default:
    return "other";
  }
}

} // namespace

// error is written only when nullopt is returned.
std::optional<ShaderInterface> readShaderInterface(const std::vector<uint32_t>& words,
                                                   std::string& error) {
  Module module;
  if (!parse(words, module, error)) {
    return std::nullopt;
  }
  ShaderInterface shader;
  for (const Module::Entry& entry : module.entries) {
    if (std::optional<VkShaderStageFlagBits> stage = stageOfModel(entry.model)) {
      shader.entryPoints.push_back({*stage, entry.name});
      readInputs(module, entry, shader);
    }
  }
  for (const Module::Variable& variable : module.variables) {
    if (!module.usedInFunctions.contains(variable.id)) {
      continue;
    }
    // Push constants have neither set nor binding, so a flag is all that is kept.
    if (variable.storageClass == PushConstant) {
      shader.pushConstants = true;
      continue;
    }
    if (variable.storageClass != UniformConstant && variable.storageClass != Uniform &&
        variable.storageClass != StorageBuffer) {
      continue;
    }
    ShaderBinding binding;
    const uint32_t typeId =
        unwrapArrays(module, pointeeId(module, variable.pointerType), binding.count);
    const Instruction* type = module.type(typeId);
    // Also guards descriptorTypeOf, which dereferences type.
    if (type == nullptr) {
      error = "a descriptor of the module has a type it does not declare";
      return std::nullopt;
    }
    const Decorations* decorations = module.decorationsOf(variable.id);
    binding.set = decorations != nullptr && decorations->set ? *decorations->set : 0;
    binding.binding = decorations != nullptr && decorations->binding ? *decorations->binding : 0;
    binding.type = descriptorTypeOf(module, variable.storageClass, typeId, type);
    shader.bindings.push_back(binding);
  }
  return shader;
}

std::string checkShaderInterface(const ShaderInterface& shader, VkShaderStageFlagBits stage,
                                 const std::vector<VkDescriptorSetLayoutBinding>& layout,
                                 const std::vector<VkVertexInputAttributeDescription>& attributes) {
  // One module may hold entry points for several stages, so name and stage must match on the same
  // one.
  const bool hasMain = std::any_of(shader.entryPoints.begin(), shader.entryPoints.end(),
                                   [stage](const ShaderEntryPoint& entry) {
                                     return entry.stage == stage && entry.name == "main";
                                   });
  if (!hasMain) {
    return std::string("it has no entry point \"main\" for the ") + stageName(stage) + " stage";
  }
  if (shader.pushConstants) {
    return "it uses push constants, which the pipeline's layout does not have";
  }
  for (const ShaderBinding& used : shader.bindings) {
    const std::string name = "binding " + std::to_string(used.binding);
    // Comes before the lookup because layout describes set 0: binding 1 of set 1 would otherwise
    // be compared with binding 1 of set 0.
    if (used.set != 0) {
      return "it uses descriptor set " + std::to_string(used.set) +
             "; the pipeline's layout has set 0 only";
    }
    auto found = std::find_if(layout.begin(), layout.end(), [&used](const auto& binding) {
      return binding.binding == used.binding;
    });
    if (found == layout.end()) {
      return "it uses " + name + " (" + descriptorTypeName(used.type) +
             "), which the pipeline's layout does not have";
    }
    if (withoutDynamic(found->descriptorType) != used.type) {
      return "it uses " + name + " as a " + descriptorTypeName(used.type) +
             "; the pipeline's layout holds a " + descriptorTypeName(found->descriptorType) +
             " there";
    }
    // A layout with more descriptors than the shader uses fits: 4 held and 2 used passes, 2 held
    // and 4 used does not.
    if (found->descriptorCount < used.count) {
      return "it uses " + std::to_string(used.count) + " descriptors at " + name +
             "; the pipeline's layout holds " + std::to_string(found->descriptorCount);
    }
    if ((found->stageFlags & stage) == 0) {
      return "it uses " + name + ", which the pipeline's layout does not give the " +
             stageName(stage) + " stage";
    }
  }
  // Later stages take their inputs from the stage before them, not from vertex attributes.
  if (stage != VK_SHADER_STAGE_VERTEX_BIT) {
    return {};
  }
  for (const ShaderInput& input : shader.inputs) {
    const std::string name = "vertex input location " + std::to_string(input.location);
    auto found = std::find_if(attributes.begin(), attributes.end(),
                              [&input](const auto& a) { return a.location == input.location; });
    if (found == attributes.end()) {
      return "it reads " + name + ", which the pipeline's vertex input does not provide";
    }
    const NumericKind provided = numericKindOf(found->format);
    // Other on either side means the type is unknown, and the input is let through.
    if (provided != NumericKind::Other && input.kind != NumericKind::Other &&
        provided != input.kind) {
      return "it reads " + name + " as " + numericKindName(input.kind) +
             "; the pipeline provides " + numericKindName(provided);
    }
  }
  return {};
}

// Normalised formats count as Float because the shader receives them converted. A format not
// listed becomes Other, so its attribute is checked for presence but not for type until it is
// added here.
NumericKind numericKindOf(VkFormat format) {
  switch (format) {
  case VK_FORMAT_R32_SFLOAT:
  case VK_FORMAT_R32G32_SFLOAT:
  case VK_FORMAT_R32G32B32_SFLOAT:
  case VK_FORMAT_R32G32B32A32_SFLOAT:
  case VK_FORMAT_R16G16_SFLOAT:
  case VK_FORMAT_R16G16B16A16_SFLOAT:
  case VK_FORMAT_R8G8B8A8_UNORM:
  case VK_FORMAT_R8G8B8A8_SNORM:
  case VK_FORMAT_R16G16_UNORM:
  case VK_FORMAT_R16G16_SNORM:
  case VK_FORMAT_A2B10G10R10_UNORM_PACK32:
    return NumericKind::Float;
  case VK_FORMAT_R32_SINT:
  case VK_FORMAT_R32G32_SINT:
  case VK_FORMAT_R32G32B32_SINT:
  case VK_FORMAT_R32G32B32A32_SINT:
  case VK_FORMAT_R8G8B8A8_SINT:
  case VK_FORMAT_R16G16_SINT:
    return NumericKind::SignedInt;
  case VK_FORMAT_R32_UINT:
  case VK_FORMAT_R32G32_UINT:
  case VK_FORMAT_R32G32B32_UINT:
  case VK_FORMAT_R32G32B32A32_UINT:
  case VK_FORMAT_R8G8B8A8_UINT:
  case VK_FORMAT_R16G16_UINT:
    return NumericKind::UnsignedInt;
  default:
    return NumericKind::Other;
  }
}

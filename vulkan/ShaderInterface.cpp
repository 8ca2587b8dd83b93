/*
 * Reads through SPIRV-Cross what a shader uses and provides, and compares it with what its
 * pipeline offers. checkPipelineStages drives the work: reflectShader turns each stage's words
 * into a ShaderInterface, checkShaderInterface holds a checked stage against the descriptor
 * layout, push constants and vertex attributes, and checkStageInterface then compares neighbouring
 * stages location by location. The first problem found ends the check and comes back as text with
 * the name of the stage to blame. Nothing is kept between calls: the library's objects live in a
 * Reflection local to reflectShader.
 */
#include "vulkan/ShaderInterface.h"

#include "vulkan/EnumNames.h"

#include <spirv_cross/spirv_cross_c.h>

#include <algorithm>
#include <utility>

namespace {

struct StageModel {
  VkShaderStageFlagBits stage;
  SpvExecutionModel model;
};

// Pairs Vulkan's stage bits with SPIR-V's execution models. An entry point whose model has no row
// here is left out of reflectShader's result.
constexpr StageModel kStageModels[] = {
    {VK_SHADER_STAGE_VERTEX_BIT, SpvExecutionModelVertex},
    {VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, SpvExecutionModelTessellationControl},
    {VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, SpvExecutionModelTessellationEvaluation},
    {VK_SHADER_STAGE_GEOMETRY_BIT, SpvExecutionModelGeometry},
    {VK_SHADER_STAGE_FRAGMENT_BIT, SpvExecutionModelFragment},
    {VK_SHADER_STAGE_COMPUTE_BIT, SpvExecutionModelGLCompute},
};

// The library's objects of one reflection, all released with the context.
class Reflection {
public:
  // A failed creation leaves context null, which reflectShader tests before it parses anything.
  Reflection() {
    if (spvc_context_create(&context) == SPVC_SUCCESS) {
      // Errors are read back as strings; the library prints nothing.
      spvc_context_set_error_callback(
          context, [](void*, const char*) {}, nullptr);
    }
  }
  ~Reflection() {
    if (context != nullptr) {
      spvc_context_destroy(context);
    }
  }
  // A copy would destroy the same context a second time.
  Reflection(const Reflection&) = delete;
  Reflection& operator=(const Reflection&) = delete;

  // Falls back to a fixed text, also for a null context, so the result is not empty.
  // checkPipelineStages relies on that: it recognises a failed reflection by its non-empty
  // problem.
  std::string lastError() const {
    const char* text = context != nullptr ? spvc_context_get_last_error_string(context) : nullptr;
    return text != nullptr && *text != '\0' ? text : "the SPIR-V reflection library failed";
  }

  spvc_context context = nullptr;
  spvc_compiler compiler = nullptr;
};

// The resources of one kind in a resource list.
std::vector<spvc_reflected_resource> resourcesOf(spvc_resources resources,
                                                 spvc_resource_type type) {
  const spvc_reflected_resource* list = nullptr;
  size_t count = 0;
  // A failed query gives the same answer as a kind without resources: an empty list.
  if (spvc_resources_get_resource_list_for_type(resources, type, &list, &count) != SPVC_SUCCESS) {
    return {};
  }
  return {list, list + count};
}

// Drops the width, which InterfaceSlot carries separately in its bits. Booleans, structures and
// the like become Other.
NumericKind kindOf(spvc_basetype base) {
  switch (base) {
  case SPVC_BASETYPE_FP16:
  case SPVC_BASETYPE_FP32:
  case SPVC_BASETYPE_FP64:
    return NumericKind::Float;
  case SPVC_BASETYPE_INT8:
  case SPVC_BASETYPE_INT16:
  case SPVC_BASETYPE_INT32:
  case SPVC_BASETYPE_INT64:
    return NumericKind::SignedInt;
  case SPVC_BASETYPE_UINT8:
  case SPVC_BASETYPE_UINT16:
  case SPVC_BASETYPE_UINT32:
  case SPVC_BASETYPE_UINT64:
    return NumericKind::UnsignedInt;
  default:
    return NumericKind::Other;
  }
}

// The array lengths of a type, outermost last, with the lengths that specialisation constants
// give resolved to the module's defaults. False when a length is an expression of constants.
bool arrayLengths(spvc_compiler compiler, spvc_type type, std::vector<ArrayLength>& lengths) {
  const unsigned dimensions = spvc_type_get_num_array_dimensions(type);
  for (unsigned d = 0; d < dimensions; ++d) {
    ArrayLength length;
    // For a literal dimension this is the length itself, otherwise the id of the constant that
    // holds it.
    const SpvId size = spvc_type_get_array_dimension(type, d);
    if (spvc_type_array_dimension_is_literal(type, d)) {
      length.value = size; // 0: a run-time array, as long as the layout makes it
    } else {
      const spvc_constant constant = spvc_compiler_get_constant_handle(compiler, size);
      // An id that is no plain constant, or a constant without a SpecId, cannot be matched to a
      // value the pipeline gives, so the whole type is given up.
      if (constant == nullptr ||
          !spvc_compiler_has_decoration(compiler, size, SpvDecorationSpecId)) {
        return false;
      }
      // The default is kept along with the constant's id, so that descriptorCount can put the
      // pipeline's own value in its place. A constant_id 3 that defaults to 4 gives value 4 and
      // constantId 3.
      length.value = spvc_constant_get_scalar_u32(constant, 0, 0);
      length.constantId = spvc_compiler_get_decoration(compiler, size, SpvDecorationSpecId);
    }
    lengths.push_back(length);
  }
  return true;
}

VkDescriptorType descriptorTypeOf(spvc_resource_type resource, spvc_type type) {
  // An image of buffer dimension is a texel buffer to Vulkan, so the kind of resource alone does
  // not settle the descriptor type. The dimension is asked for only when the kind is one of the
  // images.
  const bool texelBuffer = (resource == SPVC_RESOURCE_TYPE_SAMPLED_IMAGE ||
                            resource == SPVC_RESOURCE_TYPE_SEPARATE_IMAGE ||
                            resource == SPVC_RESOURCE_TYPE_STORAGE_IMAGE) &&
                           spvc_type_get_image_dimension(type) == SpvDimBuffer;
  switch (resource) {
  case SPVC_RESOURCE_TYPE_UNIFORM_BUFFER:
    return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  case SPVC_RESOURCE_TYPE_STORAGE_BUFFER:
    return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  case SPVC_RESOURCE_TYPE_SAMPLED_IMAGE:
    return texelBuffer ? VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER
                       : VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  case SPVC_RESOURCE_TYPE_SEPARATE_IMAGE:
    return texelBuffer ? VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  case SPVC_RESOURCE_TYPE_STORAGE_IMAGE:
    return texelBuffer ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
  case SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS:
    return VK_DESCRIPTOR_TYPE_SAMPLER;
  case SPVC_RESOURCE_TYPE_SUBPASS_INPUT:
    return VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT;
  // Acceleration structures end up here. The value equals no type that a layout holds, so
  // checkShaderInterface reports such a binding instead of passing over it.
  default:
    return VK_DESCRIPTOR_TYPE_MAX_ENUM;
  }
}

// Appends the locations a value of typeId fills from location (and component), one slot per
// location; a block's members follow one another unless they carry locations of their own.
// Arrays multiply, except the outer per-vertex array when perVertexArray is set.
void addSlots(spvc_compiler compiler, spvc_type_id typeId, uint32_t& location, uint32_t component,
              bool patch, bool perVertexArray, std::vector<InterfaceSlot>& slots) {
  const spvc_type type = spvc_compiler_get_type_handle(compiler, typeId);
  uint32_t elements = 1;
  const unsigned dimensions = spvc_type_get_num_array_dimensions(type);
  // Dimensions run from innermost to outermost, so stopping one short leaves out the per-vertex
  // array. A geometry input declared as vec4 a[3][2] has dimensions 2 and 3: only the 2
  // multiplies, which gives two locations.
  for (unsigned d = 0; d + (perVertexArray ? 1 : 0) < dimensions; ++d) {
    // A length set by a specialisation constant counts as one element.
    if (spvc_type_array_dimension_is_literal(type, d)) {
      // A run-time array has length 0, which would wipe out the product and leave the value
      // without slots.
      elements *= std::max(1u, spvc_type_get_array_dimension(type, d));
    }
  }
  const spvc_basetype base = spvc_type_get_basetype(type);
  if (base == SPVC_BASETYPE_STRUCT) {
    // Member decorations belong to the structure itself, not to an array type around it, hence the
    // look-up through the base type's id.
    const spvc_type_id structId = spvc_type_get_base_type_id(type);
    const spvc_type block = spvc_compiler_get_type_handle(compiler, structId);
    for (uint32_t e = 0; e < elements; ++e) {
      for (unsigned m = 0; m < spvc_type_get_num_member_types(block); ++m) {
        // Built-in members such as gl_Position have no location, so they neither add a slot nor
        // move the location on.
        if (spvc_compiler_has_member_decoration(compiler, structId, m, SpvDecorationBuiltIn)) {
          continue;
        }
        // A member's own location moves the running one, and the members after it go on from
        // there: after a vec4 at location 5, a member without a location gets 6.
        if (spvc_compiler_has_member_decoration(compiler, structId, m, SpvDecorationLocation)) {
          location =
              spvc_compiler_get_member_decoration(compiler, structId, m, SpvDecorationLocation);
        }
        // Reads as 0 when the member has no Component decoration.
        const uint32_t memberComponent =
            spvc_compiler_get_member_decoration(compiler, structId, m, SpvDecorationComponent);
        addSlots(compiler, spvc_type_get_member_type(block, m), location, memberComponent, patch,
                 false, slots);
      }
    }
    return;
  }
  const uint32_t bits = spvc_type_get_bit_width(type);
  // Counted in 32-bit components: a 64-bit element takes two, a narrower one still takes a whole
  // one. A dvec3 makes 6 words and fills two slots, 4 components at its first location and 2 at
  // the next.
  const uint32_t words = spvc_type_get_vector_size(type) * (bits == 64 ? 2 : 1);
  const uint32_t columns = std::max(1u, spvc_type_get_columns(type));
  // Each column of a matrix starts a location of its own, so a mat4 gives four slots of 4
  // components.
  for (uint32_t e = 0; e < elements * columns; ++e) {
    uint32_t first = component;
    for (uint32_t left = words; left > 0; ++location) {
      // Takes what the location has left after first; anything beyond that goes on at component 0
      // of the next location. Limiting first to 3 keeps taken at 1 or more, so the loop ends
      // whatever component the shader states.
      const uint32_t taken = std::min(left, 4 - std::min(first, 3u));
      slots.push_back({location, first, taken, kindOf(base), bits, patch});
      left -= taken;
      first = 0;
    }
  }
}

// The stage inputs or outputs of a resource list, with their locations.
void addVariables(spvc_compiler compiler, const std::vector<spvc_reflected_resource>& variables,
                  bool arrayed, std::vector<InterfaceSlot>& slots) {
  for (const spvc_reflected_resource& variable : variables) {
    if (spvc_compiler_has_decoration(compiler, variable.id, SpvDecorationBuiltIn)) {
      continue;
    }
    const bool patch = spvc_compiler_has_decoration(compiler, variable.id, SpvDecorationPatch);
    uint32_t location = spvc_compiler_get_decoration(compiler, variable.id, SpvDecorationLocation);
    const uint32_t component =
        spvc_compiler_get_decoration(compiler, variable.id, SpvDecorationComponent);
    // addSlots advances location, but only this variable's copy, so the next variable starts from
    // its own decoration. A patch variable exists once per patch, so it has no per-vertex array to
    // leave out.
    addSlots(compiler, variable.type_id, location, component, patch, arrayed && !patch, slots);
  }
}

// SPIR-V does not tell whether a buffer is bound with a dynamic offset, so that part of the
// layout's type is dropped before it is compared with what descriptorTypeOf returned.
VkDescriptorType withoutDynamic(VkDescriptorType type) {
  if (type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC) {
    return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  }
  if (type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC) {
    return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  }
  return type;
}

std::string numericKindName(NumericKind kind, uint32_t bits = 32) {
  // The usual 32 bits go unnamed: a Float of 64 bits reads "64-bit float", one of 32 bits just
  // "float".
  const std::string width = bits == 32 ? "" : std::to_string(bits) + "-bit ";
  switch (kind) {
  case NumericKind::Float:
    return width + "float";
  case NumericKind::SignedInt:
    return width + "signed integer";
  case NumericKind::UnsignedInt:
    return width + "unsigned integer";
  default:
    return "other";
  }
}

// The number of descriptors a binding's arrays hold once the pipeline's constants apply.
uint32_t descriptorCount(const ShaderBinding& binding, const Specialisation& specialisation) {
  // Example: lengths 2 and 4, where 4 is the default of constant_id 3 and the pipeline gives that
  // constant 8, make 2 * 8 = 16. Without a value from the pipeline they make 8.
  uint32_t count = 1;
  for (const ArrayLength& length : binding.lengths) {
    uint32_t value = length.value;
    if (length.constantId) {
      if (auto given = specialisation.find(*length.constantId); given != specialisation.end()) {
        value = given->second;
      }
    }
    // A run-time array, with length 0, still asks for one descriptor.
    count *= std::max(1u, value);
  }
  return count;
}

} // namespace

// Returns nothing, with error filled in, when the library fails or the length of a descriptor
// array cannot be resolved. A module without "main" for the stage is not a failure here: the
// result then holds the entry points alone, and checkShaderInterface reports what is missing.
std::optional<ShaderInterface> reflectShader(const std::vector<uint32_t>& words,
                                             VkShaderStageFlagBits stage, std::string& error) {
  Reflection reflection;
  // The compiler takes over the parsed module, and the context releases both, so the early returns
  // need no clean-up.
  spvc_parsed_ir ir = nullptr;
  if (reflection.context == nullptr ||
      spvc_context_parse_spirv(reflection.context, words.data(), words.size(), &ir) !=
          SPVC_SUCCESS ||
      spvc_context_create_compiler(reflection.context, SPVC_BACKEND_NONE, ir,
                                   SPVC_CAPTURE_MODE_TAKE_OWNERSHIP,
                                   &reflection.compiler) != SPVC_SUCCESS) {
    error = reflection.lastError();
    return std::nullopt;
  }
  spvc_compiler compiler = reflection.compiler;

  ShaderInterface shader;
  const spvc_entry_point* entries = nullptr;
  size_t entryCount = 0;
  if (spvc_compiler_get_entry_points(compiler, &entries, &entryCount) != SPVC_SUCCESS) {
    error = reflection.lastError();
    return std::nullopt;
  }
  std::optional<SpvExecutionModel> wanted;
  for (size_t i = 0; i < entryCount; ++i) {
    for (const StageModel& known : kStageModels) {
      if (known.model != entries[i].execution_model) {
        continue;
      }
      // A module may hold several entry points. Those of known stages are all recorded, but only
      // "main" of the requested stage is reflected further.
      shader.entryPoints.push_back({known.stage, entries[i].name});
      if (known.stage == stage && shader.entryPoints.back().name == "main") {
        wanted = known.model;
      }
    }
  }
  if (!wanted) {
    return shader;
  }

  spvc_set active = nullptr;
  spvc_resources used = nullptr;
  spvc_resources all = nullptr;
  // The entry point has to be chosen first, because the active variables are the ones this entry
  // point accesses. The list in used is limited to them, the one in all is not.
  if (spvc_compiler_set_entry_point(compiler, "main", *wanted) != SPVC_SUCCESS ||
      spvc_compiler_get_active_interface_variables(compiler, &active) != SPVC_SUCCESS ||
      spvc_compiler_create_shader_resources_for_active_variables(compiler, &used, active) !=
          SPVC_SUCCESS ||
      spvc_compiler_create_shader_resources(compiler, &all) != SPVC_SUCCESS) {
    error = reflection.lastError();
    return std::nullopt;
  }

  constexpr spvc_resource_type kDescriptors[] = {
      SPVC_RESOURCE_TYPE_UNIFORM_BUFFER, SPVC_RESOURCE_TYPE_STORAGE_BUFFER,
      SPVC_RESOURCE_TYPE_SAMPLED_IMAGE,  SPVC_RESOURCE_TYPE_SEPARATE_IMAGE,
      SPVC_RESOURCE_TYPE_STORAGE_IMAGE,  SPVC_RESOURCE_TYPE_SEPARATE_SAMPLERS,
      SPVC_RESOURCE_TYPE_SUBPASS_INPUT,  SPVC_RESOURCE_TYPE_ACCELERATION_STRUCTURE,
  };
  for (spvc_resource_type kind : kDescriptors) {
    for (const spvc_reflected_resource& resource : resourcesOf(used, kind)) {
      ShaderBinding binding;
      // Set and binding both read as 0 when the shader does not state them.
      binding.set = spvc_compiler_get_decoration(compiler, resource.id, SpvDecorationDescriptorSet);
      binding.binding = spvc_compiler_get_decoration(compiler, resource.id, SpvDecorationBinding);
      const spvc_type type = spvc_compiler_get_type_handle(compiler, resource.type_id);
      binding.type = descriptorTypeOf(kind, type);
      if (!arrayLengths(compiler, type, binding.lengths)) {
        error = "the length of the descriptor array at binding " + std::to_string(binding.binding) +
                " is an expression of specialisation constants, which cannot be checked";
        return std::nullopt;
      }
      shader.bindings.push_back(std::move(binding));
    }
  }
  // A push constant block that is declared but not accessed does not count.
  shader.pushConstants = !resourcesOf(used, SPVC_RESOURCE_TYPE_PUSH_CONSTANT).empty();

  // Tessellation stages read and write one value per control point, geometry stages read one
  // per vertex: that outer array is not part of the location interface.
  const bool arrayedInputs = stage == VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT ||
                             stage == VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT ||
                             stage == VK_SHADER_STAGE_GEOMETRY_BIT;
  // A geometry stage writes its outputs one emitted vertex at a time, so they have no outer array
  // to leave out, unlike its inputs.
  const bool arrayedOutputs = stage == VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT;
  addVariables(compiler, resourcesOf(used, SPVC_RESOURCE_TYPE_STAGE_INPUT), arrayedInputs,
               shader.inputs);
  // Inputs come from used but outputs from all: an input that the stage ignores needs no writer,
  // while an output that it declares without accessing still counts as provided to the next stage.
  addVariables(compiler, resourcesOf(all, SPVC_RESOURCE_TYPE_STAGE_OUTPUT), arrayedOutputs,
               shader.outputs);
  return shader;
}

// Returns the first problem as a clause about the shader ("it uses ..."), or an empty string when
// the stage fits. The caller puts the name of the stage's file in front.
std::string checkShaderInterface(const ShaderInterface& shader, VkShaderStageFlagBits stage,
                                 const std::vector<VkDescriptorSetLayoutBinding>& layout,
                                 const std::vector<VkVertexInputAttributeDescription>& attributes,
                                 const Specialisation& specialisation, bool pushConstants) {
  const bool hasMain = std::any_of(shader.entryPoints.begin(), shader.entryPoints.end(),
                                   [stage](const ShaderEntryPoint& entry) {
                                     return entry.stage == stage && entry.name == "main";
                                   });
  // Has to come first: without this entry point reflectShader filled in no bindings or inputs, so
  // the checks below would find nothing to report.
  if (!hasMain) {
    return "it has no entry point \"main\" for the " + shaderStageName(stage) + " stage";
  }
  if (shader.pushConstants && !pushConstants) {
    return "it uses push constants, which the pipeline's layout does not have";
  }
  for (const ShaderBinding& used : shader.bindings) {
    const std::string name = "binding " + std::to_string(used.binding);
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
    // Both sides are compared without the dynamic part, so a layout with a dynamic uniform buffer
    // accepts a shader's plain uniform block.
    if (withoutDynamic(found->descriptorType) != used.type) {
      return "it uses " + name + " as a " + descriptorTypeName(used.type) +
             "; the pipeline's layout holds a " +
             descriptorTypeName(withoutDynamic(found->descriptorType)) + " there";
    }
    // The layout may hold more descriptors than the shader uses, but not fewer. The pipeline's
    // constants enter the count, so the same shader can fit one pipeline and not another.
    if (const uint32_t count = descriptorCount(used, specialisation);
        found->descriptorCount < count) {
      return "it uses " + std::to_string(count) + " descriptors at " + name +
             "; the pipeline's layout holds " + std::to_string(found->descriptorCount);
    }
    if ((found->stageFlags & stage) == 0) {
      return "it uses " + name + ", which the pipeline's layout does not give the " +
             shaderStageName(stage) + " stage";
    }
  }
  // Only the vertex stage takes its inputs from the pipeline's attributes; what later stages read
  // is compared in checkStageInterface.
  if (stage != VK_SHADER_STAGE_VERTEX_BIT) {
    return {};
  }
  for (const InterfaceSlot& input : shader.inputs) {
    const std::string name = "vertex input location " + std::to_string(input.location);
    auto found = std::find_if(attributes.begin(), attributes.end(),
                              [&input](const auto& a) { return a.location == input.location; });
    if (found == attributes.end()) {
      return "it reads " + name + ", which the pipeline's vertex input does not provide";
    }
    const NumericKind provided = numericKindOf(found->format);
    if (provided == NumericKind::Other) {
      return "it reads " + name + ", which the pipeline provides in format " +
             formatName(found->format) + ", whose numeric type is unknown";
    }
    // Only the numeric type has to agree. The number of components is not compared, and an input
    // of kind Other is let through.
    if (input.kind != NumericKind::Other && provided != input.kind) {
      return "it reads " + name + " as " + numericKindName(input.kind) +
             "; the pipeline provides " + numericKindName(provided) + " (" +
             formatName(found->format) + ")";
    }
  }
  return {};
}

// Goes through what the consumer reads, so an output that the consumer does not read is no
// problem. Returns the first problem, or an empty string when the two stages fit.
std::string checkStageInterface(const ShaderInterface& producer,
                                VkShaderStageFlagBits producerStage,
                                const ShaderInterface& consumer,
                                VkShaderStageFlagBits consumerStage) {
  const std::string reader = "the " + shaderStageName(consumerStage) + " stage";
  const std::string writer = "the " + shaderStageName(producerStage) + " stage";
  for (const InterfaceSlot& input : consumer.inputs) {
    const std::string location =
        (input.patch ? "patch location " : "location ") + std::to_string(input.location);
    // Several outputs may share a location by filling different components, so all of them are
    // gathered. A patch output does not serve an ordinary input at the same location, nor the
    // other way round. writtenEnd is needed for the message only.
    std::vector<const InterfaceSlot*> written;
    uint32_t writtenEnd = 0;
    for (const InterfaceSlot& output : producer.outputs) {
      if (output.location == input.location && output.patch == input.patch) {
        written.push_back(&output);
        writtenEnd = std::max(writtenEnd, output.component + output.components);
      }
    }
    if (written.empty()) {
      return reader + " reads " + location + ", which " + writer + " does not write";
    }
    // Every component the input reads comes from one output of the same type; an output may
    // write more components than the input reads.
    for (uint32_t c = input.component; c < input.component + input.components; ++c) {
      // Two vec2 outputs at components 0 and 2 satisfy a vec4 input: c = 0 and 1 are found in the
      // first, 2 and 3 in the second. With the first alone, c = 2 has no source, and the message
      // says that 4 components are read and 2 written.
      auto source = std::find_if(written.begin(), written.end(), [c](const InterfaceSlot* slot) {
        return slot->component <= c && c < slot->component + slot->components;
      });
      if (source == written.end()) {
        return reader + " reads " + std::to_string(input.component + input.components) +
               " components at " + location + "; " + writer + " writes " +
               std::to_string(writtenEnd);
      }
      // The width counts as well as the kind, so a 16-bit float output does not serve a 32-bit
      // float input.
      if ((*source)->kind != input.kind || (*source)->bits != input.bits) {
        return reader + " reads " + location + " as " + numericKindName(input.kind, input.bits) +
               "; " + writer + " writes " + numericKindName((*source)->kind, (*source)->bits);
      }
    }
  }
  return {};
}

NumericKind numericKindOf(VkFormat format) {
  // An empty name becomes Other, which checkShaderInterface refuses for an attribute that the
  // vertex stage reads.
  const std::string numeric = formatNumericFormat(format);
  if (numeric == "SINT") {
    return NumericKind::SignedInt;
  }
  if (numeric == "UINT") {
    return NumericKind::UnsignedInt;
  }
  // Normalised, scaled and sRGB components reach the shader as floats too.
  return numeric.empty() ? NumericKind::Other : NumericKind::Float;
}

// The stages must come in pipeline order, since neighbours in the list are taken as writer and
// reader. A compute pipeline's single stage has no neighbour, so the second loop does not run for
// it.
std::optional<PipelineMismatch>
checkPipelineStages(const std::vector<PipelineStageCode>& stages,
                    const std::vector<VkDescriptorSetLayoutBinding>& layout,
                    const std::vector<VkVertexInputAttributeDescription>& attributes) {
  std::vector<ShaderInterface> interfaces;
  for (const PipelineStageCode& stage : stages) {
    std::string problem;
    // Stages that are not checked are reflected too, because a replaced neighbour is compared with
    // their inputs or outputs.
    std::optional<ShaderInterface> shader = reflectShader(*stage.words, stage.stage, problem);
    if (shader && stage.checked) {
      problem = checkShaderInterface(*shader, stage.stage, layout, attributes, stage.specialisation,
                                     stage.pushConstants);
    }
    // A failed reflection leaves text in problem, so shader holds a value once this test is
    // passed.
    if (!problem.empty()) {
      return PipelineMismatch{stage.name, problem};
    }
    interfaces.push_back(std::move(*shader));
  }
  // Each stage reads what the stage before it writes.
  for (size_t i = 1; i < stages.size(); ++i) {
    const PipelineStageCode& producer = stages[i - 1];
    const PipelineStageCode& consumer = stages[i];
    // Two stages that both keep their code are not compared again.
    if (!producer.checked && !consumer.checked) {
      continue;
    }
    const std::string problem =
        checkStageInterface(interfaces[i - 1], producer.stage, interfaces[i], consumer.stage);
    if (!problem.empty()) {
      // Blames a stage whose code is being checked: the reader if it is one, otherwise the writer.
      // When both are, the reader is named.
      return PipelineMismatch{consumer.checked ? consumer.name : producer.name, problem};
    }
  }
  return std::nullopt;
}

// Only builds the error; throwing it is left to the caller, as in requireFittingStages.
std::runtime_error pipelineMismatchError(const PipelineMismatch& mismatch) {
  return std::runtime_error(mismatch.stage + " does not fit its pipeline: " + mismatch.problem);
}

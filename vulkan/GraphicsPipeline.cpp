/*
 * Builds a graphics pipeline and its layout from a PipelineConfig and lets the pipeline be
 * replaced while the layout stays. build comes first: it stores the configuration and the SPIR-V
 * words, which later creations reuse. rebuild changes constants or sample shading and destroys the
 * old pipeline itself, whereas buildReplacement and swapIn split the exchange in two, so new
 * shader code can be compiled before the running pipeline is touched. Each of these paths ends in
 * createPipeline, and each pipeline installed takes a new number from pipelinesMade.
 */
#include "vulkan/GraphicsPipeline.h"

#include "vulkan/Constants.h"
#include "vulkan/Descriptors.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/ShaderInterface.h"
#include "vulkan/ShaderModule.h"
#include "vulkan/Swapchain.h"
#include "vulkan/VulkanError.h"

#include <bit>
#include <stdexcept>
#include <utility>

namespace {

// Pipelines made by this process so far: each pipeline object a GraphicsPipeline holds gets the
// next number, so two numbers are equal only for the same pipeline, even where the driver hands
// out a destroyed pipeline's handle again.
uint64_t pipelinesMade = 0;

// Lists the stages in pipeline order and leaves out those without a path. createPipeline relies on
// this order: the vertex stage is first and, when present, the fragment stage is last.
std::vector<StagePath> stagePathsOf(const PipelineConfig& config) {
  const StagePath all[] = {
      {VK_SHADER_STAGE_VERTEX_BIT, config.vertexShaderPath},
      {VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, config.tessControlShaderPath},
      {VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT, config.tessEvalShaderPath},
      {VK_SHADER_STAGE_GEOMETRY_BIT, config.geometryShaderPath},
      {VK_SHADER_STAGE_FRAGMENT_BIT, config.fragmentShaderPath},
  };
  std::vector<StagePath> paths;
  for (const StagePath& stage : all) {
    if (!stage.path.empty()) {
      paths.push_back(stage);
    }
  }
  return paths;
}

} // namespace

GraphicsPipeline::GraphicsPipeline(DeviceContext& context, Swapchain& swapchain)
    : context(context), swapchain(swapchain) {}

// The required paths are checked before any member changes, and all shader files are read before
// the first Vulkan object is created.
void GraphicsPipeline::build(const PipelineConfig& configuration) {
  if (configuration.vertexShaderPath.empty()) {
    throw std::runtime_error("Vertex shader stage source must be provided!");
  }
  if (configuration.fragmentShaderPath.empty()) {
    throw std::runtime_error("Fragment shader stage source must be provided!");
  }
  // This must come before the loop, because stagePaths reads the stored configuration.
  config = configuration;
  code.clear();
  for (const StagePath& stage : stagePaths()) {
    code[stage.path] = readSpirv(stage.path);
  }
  requireFittingStages();
  VkDescriptorSetLayout setLayoutHandle =
      config.setLayout != nullptr ? config.setLayout->layout : VK_NULL_HANDLE;
  VkPipelineLayoutCreateInfo layoutInfo{};
  layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layoutInfo.setLayoutCount = setLayoutHandle != VK_NULL_HANDLE ? 1u : 0u;
  layoutInfo.pSetLayouts = &setLayoutHandle;
  // Declared outside the condition because layoutInfo keeps a pointer to it until the layout is
  // created.
  const VkPushConstantRange pushConstantRange{VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                                              config.fragmentPushConstantSize};
  // Vulkan does not allow a push constant range of size 0, so one is attached only when the
  // fragment shader has push constants.
  if (pushConstants(VK_SHADER_STAGE_FRAGMENT_BIT)) {
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &pushConstantRange;
  }
  vkCheck(vkCreatePipelineLayout(context.device, &layoutInfo, nullptr, &layout),
          "Failed to create pipeline layout!");
  try {
    pipeline = createPipeline(config, nullptr);
    made = ++pipelinesMade;
  } catch (...) {
    // Without its pipeline the layout is of no use, so a failed creation destroys it before
    // passing the exception on.
    destroyHandle(context.device, layout, vkDestroyPipelineLayout);
    throw;
  }
  setLayout = config.setLayout;
}

std::vector<StagePath> GraphicsPipeline::stagePaths() const {
  return stagePathsOf(config);
}

const std::vector<VkDescriptorSetLayoutBinding>& GraphicsPipeline::setBindings() const {
  // The function returns a reference, so the empty case needs a list that outlives the call.
  static const std::vector<VkDescriptorSetLayoutBinding> kNoBindings;
  return config.setLayout != nullptr ? config.setLayout->bindings : kNoBindings;
}

// A constant's position in the configuration is its specialisation id. Stages other than vertex
// and fragment get an empty result.
Specialisation GraphicsPipeline::specialisation(VkShaderStageFlagBits stage) const {
  Specialisation values;
  if (stage == VK_SHADER_STAGE_VERTEX_BIT) {
    for (uint32_t i = 0; i < config.vertexConstants.size(); ++i) {
      // The bits are copied, not converted: a float 1.0f is stored as 0x3F800000, not as 1.
      values[i] = std::bit_cast<uint32_t>(config.vertexConstants[i]);
    }
  }
  if (stage == VK_SHADER_STAGE_FRAGMENT_BIT) {
    for (uint32_t i = 0; i < config.fragmentConstants.size(); ++i) {
      values[i] = config.fragmentConstants[i];
    }
  }
  return values;
}

bool GraphicsPipeline::pushConstants(VkShaderStageFlagBits stage) const {
  return stage == VK_SHADER_STAGE_FRAGMENT_BIT && config.fragmentPushConstantSize > 0;
}

// Uses the SPIR-V already held and the existing layout. The old pipeline is destroyed at once, so
// no submitted work may still be using it.
void GraphicsPipeline::rebuild(bool sampleShading, std::vector<uint32_t> fragmentConstants) {
  PipelineConfig changed = config;
  changed.sampleShading = sampleShading;
  changed.fragmentConstants = std::move(fragmentConstants);
  // Created before anything is destroyed or stored: if this throws, the old pipeline and
  // configuration remain in place.
  VkPipeline created = createPipeline(changed, nullptr);
  destroyHandle(context.device, pipeline, vkDestroyPipeline);
  pipeline = created;
  made = ++pipelinesMade;
  config = changed;
}

// The new pipeline belongs to the caller until swapIn takes it. The stored code is left alone, so
// a replacement can be dropped without a trace here.
VkPipeline GraphicsPipeline::buildReplacement(const ShaderCode& replacements) const {
  return createPipeline(config, &replacements);
}

// Expects the replacements that the pipeline was built from, so that a later rebuild uses the same
// code. Ownership of the old pipeline passes to the caller, who must keep it until the GPU has
// finished with it.
VkPipeline GraphicsPipeline::swapIn(VkPipeline replacement, const ShaderCode& replacements) {
  keepReplacements(code, replacements);
  made = ++pipelinesMade;
  return std::exchange(pipeline, replacement);
}

// The config parameter hides the member of the same name, which lets rebuild try a changed
// configuration before storing it. The layout still comes from the member, so it must already
// exist.
VkPipeline GraphicsPipeline::createPipeline(const PipelineConfig& config,
                                            const ShaderCode* replacements) const {
  ShaderStages shaders(context.device);
  shaders.modules.reserve(5);
  for (const StagePath& stage : stagePathsOf(config)) {
    // A path found in replacements wins; other stages use the words read by build, and code.at
    // throws for a path that was never read.
    const bool replaced = replacements != nullptr && replacements->contains(stage.path);
    shaders.add(stage.stage, replaced ? replacements->at(stage.path) : code.at(stage.path));
  }
  // The stage descriptions will point at the information these two provide, so both must stay in
  // scope until the pipeline is created.
  const ConstantWords vertexConstants(config.vertexConstants.data(), config.vertexConstants.size());
  const ConstantWords fragmentConstants(config.fragmentConstants.data(),
                                        config.fragmentConstants.size());
  shaders.stages.front().pSpecializationInfo = vertexConstants.info(); // the vertex stage
  if (!config.fragmentShaderPath.empty()) {
    shaders.stages.back().pSpecializationInfo = fragmentConstants.info(); // the fragment stage
  }

  VkPipelineVertexInputStateCreateInfo vertexInput{};
  vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
  // A pipeline without vertex attributes (a full-screen triangle) reads no vertex buffer.
  vertexInput.vertexBindingDescriptionCount = config.attributeDescriptions.empty() ? 0u : 1u;
  vertexInput.pVertexBindingDescriptions = &config.bindingDescription;
  vertexInput.vertexAttributeDescriptionCount =
      static_cast<uint32_t>(config.attributeDescriptions.size());
  vertexInput.pVertexAttributeDescriptions = config.attributeDescriptions.data();

  VkPipelineInputAssemblyStateCreateInfo inputAssembly{};
  inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  inputAssembly.topology = config.topology;
  inputAssembly.primitiveRestartEnable = VK_FALSE;

  // Only the counts are given, with no rectangles. That requires viewport and scissor to be among
  // the dynamic states, and both must be recorded before drawing.
  VkPipelineViewportStateCreateInfo viewportState{};
  viewportState.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
  viewportState.viewportCount = 1;
  viewportState.scissorCount = 1;

  VkPipelineRasterizationStateCreateInfo rasterizer{};
  rasterizer.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
  rasterizer.depthClampEnable = config.depthClamp ? VK_TRUE : VK_FALSE;
  rasterizer.rasterizerDiscardEnable = VK_FALSE;
  rasterizer.polygonMode = config.wireframe ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
  rasterizer.cullMode = config.cullMode;
  rasterizer.frontFace = config.frontFace;
  rasterizer.depthBiasEnable = config.depthBias ? VK_TRUE : VK_FALSE;
  // Any other width would need the wideLines device feature.
  rasterizer.lineWidth = 1.0f;

  VkPipelineMultisampleStateCreateInfo multisampling{};
  multisampling.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
  // The sample count has to match the attachments of the render pass chosen below.
  const bool singleSampled = config.shadowPass || config.upscalePass;
  multisampling.rasterizationSamples =
      singleSampled ? VK_SAMPLE_COUNT_1_BIT : swapchain.msaaSamples;
  multisampling.sampleShadingEnable = !singleSampled && config.sampleShading ? VK_TRUE : VK_FALSE;
  // The smallest share of samples shaded separately when sample shading is on: with 4 samples, 0.3
  // * 4 = 1.2 rounds up to 2 per pixel.
  multisampling.minSampleShading = 0.3f;

  VkPipelineDepthStencilStateCreateInfo depthStencil{};
  depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  depthStencil.depthTestEnable = config.depthTest ? VK_TRUE : VK_FALSE;
  depthStencil.depthWriteEnable = config.depthWrite ? VK_TRUE : VK_FALSE;
  // Equality passes too, so geometry drawn again at the same depth is kept, as is a fragment at
  // the far plane over a depth buffer cleared to 1.0.
  depthStencil.depthCompareOp = VK_COMPARE_OP_LESS_OR_EQUAL;

  VkPipelineColorBlendAttachmentState blendAttachment{};
  blendAttachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                   VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
  if (config.blend) {
    blendAttachment.blendEnable = VK_TRUE;
    // Colour is mixed by source alpha: a source of 0.8 with alpha 0.25 over 0.4 gives 0.8 * 0.25 +
    // 0.4 * 0.75 = 0.5.
    blendAttachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
    blendAttachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blendAttachment.colorBlendOp = VK_BLEND_OP_ADD;
    blendAttachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    blendAttachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    blendAttachment.alphaBlendOp = VK_BLEND_OP_ADD;
  }

  VkPipelineColorBlendStateCreateInfo colorBlending{};
  colorBlending.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
  colorBlending.logicOpEnable = VK_FALSE;
  colorBlending.logicOp = VK_LOGIC_OP_COPY;
  // The depth-only shadow pass has no colour attachment, so no blend state may be given.
  colorBlending.attachmentCount = config.shadowPass ? 0u : 1u;
  colorBlending.pAttachments = &blendAttachment;

  // A copy of the shared list, because depth bias is added for some pipelines only. A state
  // declared dynamic must be recorded before drawing, so the others must not carry it.
  std::vector<VkDynamicState> states(dynamicStates.begin(), dynamicStates.end());
  if (config.depthBias) {
    // The shadow pass records its bias factors; they apply only as a dynamic state.
    states.push_back(VK_DYNAMIC_STATE_DEPTH_BIAS);
  }
  VkPipelineDynamicStateCreateInfo dynamicState{};
  dynamicState.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
  dynamicState.dynamicStateCount = static_cast<uint32_t>(states.size());
  dynamicState.pDynamicStates = states.data();

  VkPipelineTessellationStateCreateInfo tessellation{};
  tessellation.sType = VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO;
  tessellation.patchControlPoints = config.patchControlPoints;

  VkGraphicsPipelineCreateInfo pipelineInfo{};
  pipelineInfo.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  pipelineInfo.stageCount = static_cast<uint32_t>(shaders.stages.size());
  pipelineInfo.pStages = shaders.stages.data();
  pipelineInfo.pVertexInputState = &vertexInput;
  pipelineInfo.pInputAssemblyState = &inputAssembly;
  // Patch size has a meaning only with tessellation stages; without a control shader the state is
  // left out.
  pipelineInfo.pTessellationState = config.tessControlShaderPath.empty() ? nullptr : &tessellation;
  pipelineInfo.pViewportState = &viewportState;
  pipelineInfo.pRasterizationState = &rasterizer;
  pipelineInfo.pMultisampleState = &multisampling;
  pipelineInfo.pDepthStencilState = &depthStencil;
  pipelineInfo.pColorBlendState = &colorBlending;
  pipelineInfo.pDynamicState = &dynamicState;
  pipelineInfo.layout = layout;
  // A pipeline works only in render passes compatible with this one. The shadow pass takes
  // precedence if both flags are set.
  pipelineInfo.renderPass = config.shadowPass    ? swapchain.shadowMap.renderPass
                            : config.upscalePass ? swapchain.upscalePass
                                                 : swapchain.renderPass;
  pipelineInfo.subpass = 0;
  pipelineInfo.basePipelineHandle = VK_NULL_HANDLE;
  pipelineInfo.basePipelineIndex = 0;
  VkPipeline created = VK_NULL_HANDLE;
  // Going through the shared cache lets the driver reuse earlier compilation results.
  vkCheck(vkCreateGraphicsPipelines(context.device, context.pipelineCache.handle, 1, &pipelineInfo,
                                    nullptr, &created),
          "Failed to create graphics pipeline!");
  return created;
}

// The GPU must have finished with the pipeline. The descriptor set layout is only pointed to by
// the configuration and is not destroyed here, nor are pipelines that swapIn has handed out.
void GraphicsPipeline::destroy() {
  destroyHandle(context.device, pipeline, vkDestroyPipeline);
  destroyHandle(context.device, layout, vkDestroyPipelineLayout);
}

/*
 * Fills the descriptor set layouts, graphics pipelines and descriptor pools that the Renderer
 * constructor placed in its maps. The create functions share one order: add the bindings, create
 * the layout, fill a PipelineConfig that points at it, build the pipeline, then create a pool from
 * the same binding types. The quality settings enter as sample shading and as fragment
 * specialisation constants; QualityChanges later passes both again through fragmentConstantsFor
 * and a rebuild.
 */
#include "renderer/Renderer.h"

#include "renderer/PipelineKinds.h"
#include "scene/ParticleSystem.h"
#include "vulkan/DeviceContext.h"

#include "records.h"
#include "scene/Vertex.h"
#include "shared_constants.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// Handed to every pool created here. The Standard pool keeps this size only until addGameObjects
// replaces it with one measured for the scene.
constexpr uint32_t kPoolDescriptorCount = 512;

constexpr VkShaderStageFlags kVertex = VK_SHADER_STAGE_VERTEX_BIT;
constexpr VkShaderStageFlags kFragment = VK_SHADER_STAGE_FRAGMENT_BIT;
constexpr VkShaderStageFlags kTessControl = VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT;
constexpr VkShaderStageFlags kTessEval = VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT;
constexpr VkDescriptorType kUniform = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
constexpr VkDescriptorType kSampler = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;

// The 0 is the vertex binding, the single one that makeConfig describes.
VkVertexInputAttributeDescription attribute(uint32_t location, VkFormat format, uint32_t offset) {
  return {location, 0, format, offset};
}

// A pipeline of shaders/<shader>.vert.spv and shaders/<shader>.frag.spv over layout, reading
// vertices of stride bytes at binding 0; the caller changes the fixed-function switches.
PipelineConfig makeConfig(DescriptorSetLayout& layout, const std::string& shader, uint32_t stride,
                          std::vector<VkVertexInputAttributeDescription> attributes) {
  PipelineConfig config;
  // The config points at the layout instead of copying it, so the layout has to be created before
  // the pipeline is built.
  config.setLayout = &layout;
  config.vertexShaderPath = "shaders/" + shader + ".vert.spv";
  config.fragmentShaderPath = "shaders/" + shader + ".frag.spv";
  config.bindingDescription = {0, stride, VK_VERTEX_INPUT_RATE_VERTEX};
  config.attributeDescriptions = std::move(attributes);
  return config;
}

// Layouts number their bindings in the order they are added; this adds one where the shaders
// expect it, and refuses a list that has drifted from the shared binding numbers.
void addBindingAt(DescriptorSetLayout& layout, uint32_t binding, VkDescriptorType type,
                  VkShaderStageFlags stages, uint32_t count = 1) {
  // The current size is the number the next binding will get: with three bindings present only 3
  // is accepted, while 2 or 4 throws before the layout changes. An array such as the point lights
  // counts as one binding, whatever its descriptor count.
  if (layout.bindings.size() != binding) {
    throw std::logic_error("Descriptor binding " + std::to_string(binding) +
                           " added out of order!");
  }
  layout.addBinding(type, stages, count);
}

// Bindings 1 to 5: the lighting and material blocks shared by the standard and terrain layouts.
void addLightingBindings(DescriptorSetLayout& layout) {
  // The caller must already have added exactly one binding, number 0, or the first line here
  // throws.
  addBindingAt(layout, kAmbientBinding, kUniform, kFragment);
  addBindingAt(layout, kSunBinding, kUniform, kFragment);
  addBindingAt(layout, kPointLightBinding, kUniform, kFragment, kPointLightCount);
  addBindingAt(layout, kViewBinding, kUniform, kFragment);
  addBindingAt(layout, kMaterialBinding, kUniform, kFragment);
}

// Run for both terrain layouts so that they are defined identically. Vulkan treats such set
// layouts as compatible, which lets the same descriptor sets serve the filled and the wireframe
// pipeline.
void addTerrainBindings(DescriptorSetLayout& layout) {
  addBindingAt(layout, kTerrainFrameBinding, kUniform, kTessControl | kTessEval);
  addLightingBindings(layout);
  addBindingAt(layout, kTerrainHeightBinding, kSampler, kTessEval);
  addBindingAt(layout, kTerrainNormalMapBinding, kSampler, kFragment);
  addBindingAt(layout, kTerrainAlbedoBinding, kSampler, kFragment);
  addBindingAt(layout, kTerrainShadowMapBinding, kSampler, kFragment);
  addBindingAt(layout, kTerrainDetailBinding, kSampler, kFragment);
}

} // namespace

// Runs once, from init, before anything is named, drawn or allocated from the pools. A second run
// on the same layouts would throw in addBindingAt, because their bindings are still listed.
void Renderer::createPipelines() {
  createStandardPipeline();
  createSkyboxPipeline();
  createTerrainPipelines();
  createShadowPipeline();
  createParticlePipeline();
}

void Renderer::createStandardPipeline() {
  DescriptorSetLayout& layout = descriptorSetLayouts.at(PipelineKind::Standard);
  addBindingAt(layout, kObjectBinding, kUniform, kVertex);
  addLightingBindings(layout);
  addBindingAt(layout, kAlbedoBinding, kSampler, kFragment);
  addBindingAt(layout, kNormalMapBinding, kSampler, kFragment);
  addBindingAt(layout, kShadowMapBinding, kSampler, kFragment);
  layout.create();

  PipelineConfig config =
      makeConfig(layout, "standard", sizeof(Vertex),
                 {
                     attribute(0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, position)),
                     attribute(1, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, texCoord)),
                     attribute(2, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, tangent)),
                     attribute(3, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, bitangent)),
                     attribute(4, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, normal)),
                 });
  config.sampleShading = quality.sampleShading;
  pipelines.at(PipelineKind::Standard).build(config);
  // Only a first pool: addGameObjects destroys it and creates another sized from this layout's
  // bindings.
  descriptorPools.at(PipelineKind::Standard).create(layout.bindingTypes(), kPoolDescriptorCount);
}

void Renderer::createSkyboxPipeline() {
  DescriptorSetLayout& layout = descriptorSetLayouts.at(PipelineKind::Skybox);
  addBindingAt(layout, kSkyMatrixBinding, kUniform, kVertex);
  addBindingAt(layout, kSkyCubeBinding, kSampler, kFragment);
  layout.create();

  // Vertices lie 16 bytes apart, but only the first 12, three floats, are read; the last 4 are
  // skipped.
  PipelineConfig config =
      makeConfig(layout, "skybox", 16, {attribute(0, VK_FORMAT_R32G32B32_SFLOAT, 0)});
  // Without culling the winding of the cube does not matter, although it is seen from the inside.
  config.cullMode = VK_CULL_MODE_NONE;
  // Drawn after the opaque geometry on the far plane: only where the depth is still cleared.
  config.depthWrite = false;
  config.sampleShading = quality.sampleShading;
  pipelines.at(PipelineKind::Skybox).build(config);
  descriptorPools.at(PipelineKind::Skybox).create(layout.bindingTypes(), kPoolDescriptorCount);
}

// Builds the filled and the wireframe pipeline from one config, so that they differ only in what
// is changed between the two builds.
void Renderer::createTerrainPipelines() {
  DescriptorSetLayout& fillLayout = descriptorSetLayouts.at(PipelineKind::Terrain);
  DescriptorSetLayout& lineLayout = descriptorSetLayouts.at(PipelineKind::TerrainWireframe);
  addTerrainBindings(fillLayout);
  fillLayout.create();
  addTerrainBindings(lineLayout);
  lineLayout.create();

  // A vertex is just two floats, 8 bytes; the height map is bound to the evaluation stage instead.
  PipelineConfig config =
      makeConfig(fillLayout, "terrain", 8, {attribute(0, VK_FORMAT_R32G32_SFLOAT, 0)});
  config.tessControlShaderPath = "shaders/terrain.tesc.spv";
  config.tessEvalShaderPath = "shaders/terrain.tese.spv";
  // Vulkan requires patch lists when tessellation stages are present; every four vertices form one
  // patch.
  config.topology = VK_PRIMITIVE_TOPOLOGY_PATCH_LIST;
  config.patchControlPoints = 4;
  config.frontFace = VK_FRONT_FACE_CLOCKWISE;
  config.sampleShading = quality.sampleShading;
  config.fragmentConstants = fragmentConstantsFor(PipelineKind::Terrain, quality);
  pipelines.at(PipelineKind::Terrain).build(config);

  // Everything set above carries over, including the fragment constants, which
  // fragmentConstantsFor gives alike for both kinds. A setting meant for the filled terrain alone
  // would have to be undone here.
  config.wireframe = true;
  config.setLayout = &lineLayout;
  pipelines.at(PipelineKind::TerrainWireframe).build(config);
  // One pool serves both kinds, which is why kPooledKinds has no wireframe entry. Either layout
  // would do, as their binding types are equal.
  descriptorPools.at(PipelineKind::Terrain).create(lineLayout.bindingTypes(), kPoolDescriptorCount);
}

void Renderer::createShadowPipeline() {
  DescriptorSetLayout& layout = descriptorSetLayouts.at(PipelineKind::ShadowStandard);
  addBindingAt(layout, kShadowCasterBinding, kUniform, kVertex);
  layout.create();

  // Only the position is read, but the stride is still a whole Vertex, so buffers laid out for the
  // standard pipeline fit without a copy.
  PipelineConfig config =
      makeConfig(layout, "sm_standard", sizeof(Vertex),
                 {attribute(0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, position))});
  config.cullMode = VK_CULL_MODE_NONE;
  // Casters beyond the depth range are flattened onto its edge instead of being clipped away, so
  // they still cast a shadow.
  config.depthClamp = true;
  // Offsets the stored depth, which keeps lit surfaces from shadowing themselves through rounding.
  config.depthBias = true;
  // Sample shading is not set for this pass; QualityChanges::apply likewise passes false for this
  // kind.
  config.shadowPass = true;
  pipelines.at(PipelineKind::ShadowStandard).build(config);
  descriptorPools.at(PipelineKind::ShadowStandard)
      .create(layout.bindingTypes(), kPoolDescriptorCount);
}

void Renderer::createParticlePipeline() {
  DescriptorSetLayout& layout = descriptorSetLayouts.at(PipelineKind::Particles);
  addBindingAt(layout, kParticleGraphicsBinding, kUniform, kVertex);
  layout.create();

  // The stride is the whole Particle, so the simulation's buffer is fetched directly as vertices
  // and its other fields are stepped over.
  PipelineConfig config =
      makeConfig(layout, "particles", sizeof(Particle),
                 {
                     attribute(0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Particle, position)),
                     attribute(1, VK_FORMAT_R32G32B32A32_SFLOAT, offsetof(Particle, color)),
                 });
  config.topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
  config.cullMode = VK_CULL_MODE_NONE;
  // Blended points must not write depth, or a near particle would hide those drawn behind it
  // later.
  config.depthWrite = false;
  config.blend = true;
  const PhysicalDeviceInfo& device = context.selectedPhysicalDevice();
  // The limit comes from the selected device's features and limits and is fixed into the pipeline
  // when it is built.
  config.vertexConstants = {particlePointSizeLimit(device.features, device.properties.limits)};
  // The share travels as the bits of a float: full detail gives 1.0, the word 0x3F800000. At least
  // one particle is kept, so the share is never zero.
  config.fragmentConstants = fragmentConstantsFor(PipelineKind::Particles, quality);
  config.sampleShading = quality.sampleShading;
  pipelines.at(PipelineKind::Particles).build(config);
  descriptorPools.at(PipelineKind::Particles).create(layout.bindingTypes(), kPoolDescriptorCount);
}

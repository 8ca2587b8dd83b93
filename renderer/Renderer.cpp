/*
 * Holds the renderer's GPU objects from construction to cleanup and connects them to the keys, the
 * camera and the overlay. The constructor fills the maps, init creates the objects in order of
 * dependency, and addGameObjects and addParticleSystem then add the scene, using the layouts,
 * pools and pipelines made before. What a frame writes exists once per frame slot, so that
 * recording one frame leaves alone what another may still be reading. Display switches change
 * state that the recording functions and the uniform buffers carry into the next frames.
 */
#include "renderer/Renderer.h"

#include "platform/Settings.h"
#include "scene/Camera.h"

#include "platform/InputManager.h"
#include "platform/Keys.h"
#include "renderer/PipelineKinds.h"
#include "resources/TextureCache.h"
#include "scene/GameObject.h"
#include "shared_constants.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/Swapchain.h"
#include "vulkan/VulkanError.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Drives construction, naming and destruction alike. A kind left out here has no map entry, and
// looking it up with at() throws.
constexpr PipelineKind kAllKinds[] = {PipelineKind::Standard,       PipelineKind::Skybox,
                                      PipelineKind::Terrain,        PipelineKind::TerrainWireframe,
                                      PipelineKind::ShadowStandard, PipelineKind::Particles};
// The wireframe terrain is absent because it draws with sets from the terrain's pool.
constexpr PipelineKind kPooledKinds[] = {PipelineKind::Standard, PipelineKind::Skybox,
                                         PipelineKind::Terrain, PipelineKind::ShadowStandard,
                                         PipelineKind::Particles};

} // namespace

Renderer::Renderer(DeviceContext& context, Swapchain& swapchain, const RendererSettings& settings,
                   const QualitySettings& quality)
    : context(context), swapchain(swapchain),
      computePipeline("shaders/particles.comp.spv", &context), settings(settings), quality(quality),
      skipped(settings.skippedPasses) {
  for (PipelineKind kind : kAllKinds) {
    descriptorSetLayouts.emplace(kind, DescriptorSetLayout(&context));
    // Builds the pipeline in place inside the map node, from the context and the swapchain, with
    // no copy or move.
    pipelines.emplace(std::piecewise_construct, std::forward_as_tuple(kind),
                      std::forward_as_tuple(context, swapchain));
  }
  for (PipelineKind kind : kPooledKinds) {
    descriptorPools.emplace(kind, DescriptorPool(&context));
  }
  // The skybox keeps to an address inside the map. Map nodes stay put when others are added, but
  // erasing or replacing the entry would break it.
  skybox = std::make_unique<Skybox>(&context, &pipelines.at(PipelineKind::Skybox));
  // The terrain is given the filled pipeline even though recordMainPass may bind the wireframe one
  // for its draw.
  terrain =
      std::make_unique<Terrain>(&context, &pipelines.at(PipelineKind::Terrain), kTerrainSize, 127);
}

Renderer::~Renderer() = default;

// The order matters: pipelines, layouts and pools come before their names and before the skybox
// and terrain that use them, and the uniform buffers come before the terrain descriptors that
// refer to them. It has to run before any game object or particle system is added.
void Renderer::init() {
  TextureCache::instance().context = &context;
  allocateCommandBuffers();
  gpuTimer.init(context, kFramesInFlight, settings.gpuTiming);
  readBack_.init();
  createPipelines();
  // Set before init so that the simulation pipeline starts with the right count;
  // QualityChanges::apply later compares against this same field.
  computePipeline.simulatedParticles = simulatedParticles(quality);
  computePipeline.init();
  nameObjects();
  sceneScale_.init();
  shaderReload_.init(pipelines, computePipeline);
  lighting.init();
  uniformBuffers.init(static_cast<int32_t>(kFramesInFlight), context, lighting);
  skybox->init(&descriptorPools.at(PipelineKind::Skybox), kFramesInFlight);
  terrain->init(&descriptorPools.at(PipelineKind::Terrain), kFramesInFlight);
  // The terrain's descriptors are not written in this loop, since they also need the shadow map
  // and are handled by the call below.
  for (uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
    skybox->writeDescriptors(slot);
  }
  writeShadowMapDescriptors();

  // The display switches of the renderer's own; the camera keeps F1 with its other keys.
  InputManager& input = InputManager::instance();
  // Each callback captures this, so the renderer must still exist whenever a key release is
  // delivered.
  input.onRelease([this] { flipSwitch(DisplaySwitch::Wireframe); }, Key::F2);
  input.onRelease([this] { flipSwitch(DisplaySwitch::Shadows); }, Key::F3);
  input.onRelease([this] { flipSwitch(DisplaySwitch::Particles); }, Key::F4);
  input.onRelease([this] { flipSwitch(DisplaySwitch::Textures); }, Key::F5);
  input.onRelease([this] { readBack_.requestScreenshot(); }, Key::F12);
  input.onRelease([this] { toggleOverlay(); }, Key::F6);
}

// During init there are no game objects yet, so only the terrain is written; a later call reaches
// the objects as well. The sets must not be in use by the device while they are updated.
void Renderer::writeShadowMapDescriptors() {
  // The terrain's sets carry its uniform buffers beside the shadow map; the game objects' sets
  // are written when they are added.
  for (uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
    terrain->writeDescriptors(uniformBuffers, &swapchain.shadowMap.descriptorInfo, slot);
    for (const auto& object : gameObjects) {
      object->writeDescriptors(&swapchain.shadowMap.descriptorInfo, slot);
    }
  }
}

// The scene's scale follows second because it reads the new swapchain. Pipelines are left alone
// here, unlike in QualityChanges::apply.
void Renderer::recreateSwapchain() {
  swapchain.recreate();
  sceneScale_.followSwapchain();
}

QualityFigures Renderer::qualityFigures() const {
  return qualityChanges_.figures();
}

std::optional<ShaderReloadStatus> Renderer::shaderReloadStatus() const {
  return shaderReload_.status();
}

std::optional<CameraFigures> Renderer::cameraFigures() const {
  if (camera == nullptr) {
    return std::nullopt;
  }
  // Filled by position, so the order must match the fields of CameraFigures: free flight,
  // position, speed.
  return CameraFigures{camera->freeFly, camera->position, camera->moveSpeed};
}

// Reads each state where it lives, so the overlay's check boxes cannot drift from the keys. The
// texture switch has no flag of its own: it is read from the view uniform.
bool Renderer::switchOn(DisplaySwitch which) const {
  switch (which) {
  case DisplaySwitch::FreeFlight:
    return camera != nullptr && camera->freeFly;
  case DisplaySwitch::Wireframe:
    return terrainWireframe;
  case DisplaySwitch::Shadows:
    return shadowsEnabled;
  case DisplaySwitch::Particles:
    return particlesEnabled;
  case DisplaySwitch::Textures:
    return uniformBuffers.view.shaderSwitch != 0;
  }
  return false;
}

void Renderer::flipSwitch(DisplaySwitch which) {
  switch (which) {
  case DisplaySwitch::FreeFlight:
    // Without a camera the flip does nothing, and switchOn keeps reporting false.
    if (camera != nullptr) {
      camera->freeFly = !camera->freeFly;
    }
    break;
  case DisplaySwitch::Wireframe:
    toggleWireframe();
    break;
  case DisplaySwitch::Shadows:
    toggleShadows();
    break;
  case DisplaySwitch::Particles:
    toggleParticles();
    break;
  case DisplaySwitch::Textures:
    uniformBuffers.toggleShaderSwitch();
    break;
  }
}

// Graphics and compute buffers come from the same command pool, so its queue family has to support
// both kinds of work, and recording them from several threads at once would need external locking.
void Renderer::allocateCommandBuffers() {
  VkCommandBufferAllocateInfo allocInfo{};
  allocInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocInfo.commandPool = context.commandPool;
  allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocInfo.commandBufferCount = kFramesInFlight;
  commandBuffers.resize(kFramesInFlight);
  vkCheck(vkAllocateCommandBuffers(context.device, &allocInfo, commandBuffers.data()),
          "Failed to allocate command buffers!");
  computeCommandBuffers.resize(kFramesInFlight);
  vkCheck(vkAllocateCommandBuffers(context.device, &allocInfo, computeCommandBuffers.data()),
          "failed to allocate compute command buffers!");
}

// Names attach to handles, so this runs after the pipelines and the simulation pipeline exist. A
// pipeline rebuilt later needs its name again, which QualityChanges::apply sees to for its own
// rebuilds.
void Renderer::nameObjects() const {
  for (uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
    const std::string index = std::to_string(slot);
    context.nameObject(commandBuffers[slot], "graphics command buffer slot " + index);
    context.nameObject(computeCommandBuffers[slot], "compute command buffer slot " + index);
  }
  for (PipelineKind kind : kAllKinds) {
    const std::string name = pipelineKindName(kind);
    context.nameObject(pipelines.at(kind).pipeline, name + " pipeline");
    context.nameObject(pipelines.at(kind).layout, name + " pipeline layout");
    context.nameObject(descriptorSetLayouts.at(kind).layout, name + " descriptor set layout");
  }
  for (PipelineKind kind : kPooledKinds) {
    context.nameObject(descriptorPools.at(kind).pool,
                       std::string(pipelineKindName(kind)) + " descriptor pool");
  }
  context.nameObject(computePipeline.pipeline, "particle simulation pipeline");
  context.nameObject(computePipeline.pipelineLayout, "particle simulation pipeline layout");
  context.nameObject(computePipeline.descriptorSetLayout->layout,
                     "particle simulation descriptor set layout");
  gpuTimer.nameObjects();
}

// The flag decides whether the shadow pass is recorded, and the uniform switch is flipped along
// with it. Both are toggled, not assigned, so they must start in agreement and change only
// together.
void Renderer::toggleShadows() {
  shadowsEnabled = !shadowsEnabled;
  uniformBuffers.toggleShadowSwitch();
}

// Works in two stages: first the pool, the record arenas and every object's sets are made, then
// the sets are written and the objects join the draw list. A failure while making room therefore
// leaves gameObjects empty.
void Renderer::addGameObjects(const std::vector<std::shared_ptr<GameObject>>& objects) {
  if (!gameObjects.empty()) {
    throw std::logic_error("the game objects are added once");
  }
  const auto count = static_cast<uint32_t>(objects.size());
  // Each object takes one main set and one shadow set per frame slot, and one record of each
  // kind per frame slot: the pool and the arenas are made for exactly the scene's objects.
  try {
    const DescriptorSetLayout& standard = descriptorSetLayouts.at(PipelineKind::Standard);
    const DescriptorSetLayout& shadow = descriptorSetLayouts.at(PipelineKind::ShadowStandard);
    std::map<VkDescriptorType, uint64_t> perObject;
    for (const DescriptorSetLayout* layout : {&standard, &shadow}) {
      for (const VkDescriptorSetLayoutBinding& binding : layout->bindings) {
        // Sums descriptors per type for one object over all frame slots. With two slots, a binding
        // of 4 descriptors adds 8 per object, so 1000 objects need 8000 from that binding. The sum
        // is kept in 64 bits for the check below.
        perObject[binding.descriptorType] += uint64_t{binding.descriptorCount} * kFramesInFlight;
      }
    }
    // The 2 stands for the main and the shadow set: two slots and 100 objects give 400 sets.
    const uint64_t sets = uint64_t{2} * kFramesInFlight * count;
    std::vector<VkDescriptorPoolSize> sizes;
    for (const auto& [type, descriptors] : perObject) {
      // Checked before the casts to 32 bits, which would silently wrap. The exception is caught
      // below, where the number of objects is added to the message.
      if (descriptors * count > UINT32_MAX || sets > UINT32_MAX) {
        throw std::runtime_error("more descriptors than a pool can hold");
      }
      sizes.push_back({type, static_cast<uint32_t>(descriptors * count)});
    }
    DescriptorPool& pool = descriptorPools.at(PipelineKind::Standard);
    // Destroying a pool frees every set allocated from it, so no set of the first pool may be in
    // use at this point.
    pool.destroy();
    pool.createSized(sizes, static_cast<uint32_t>(sets));
    objectRecords.create(sizeof(ObjectUniform), count * kFramesInFlight);
    shadowRecords.create(sizeof(ShadowUniform), count * kFramesInFlight);
    for (uint32_t index = 0; index < count; ++index) {
      const std::shared_ptr<GameObject>& object = objects[index];
      std::vector<UniformSlice> objectSlots;
      std::vector<UniformSlice> shadowSlots;
      for (uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
        // Gives each object a run of neighbouring records, one per slot: with two slots, object 3
        // takes records 6 and 7. No two objects or slots share a record, and the last index is one
        // below the arena's count.
        objectSlots.push_back(objectRecords.slice(index * kFramesInFlight + slot));
        shadowSlots.push_back(shadowRecords.slice(index * kFramesInFlight + slot));
      }
      object->createDescriptors(&pool, std::move(objectSlots), std::move(shadowSlots));
    }
  } catch (const std::runtime_error& error) {
    throw std::runtime_error("Cannot make room for the scene's " + std::to_string(count) +
                             " game objects: " + error.what());
  }
  for (const auto& object : objects) {
    for (uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
      // Each main set is filled from two sides, the shared uniform buffers here and the object's
      // own descriptors next. Both need the sets that createDescriptors made above.
      uniformBuffers.writeDescriptors(*object->uniforms.descriptorSet, slot);
      object->writeDescriptors(&swapchain.shadowMap.descriptorInfo, slot);
    }
    object->nameObjects();
    gameObjects.push_back(object);
  }
  objectRecords.setName("game object uniform records");
  shadowRecords.setName("game object shadow records");
}

// Pairs transforms and colours by index and ignores the surplus of the longer list: three
// transforms with two colours make two systems.
void Renderer::addParticleSystem(const std::vector<glm::mat4>& transforms,
                                 const std::vector<glm::vec4>& colours) {
  const size_t count = std::min(transforms.size(), colours.size());
  // Room for the whole batch means no system is moved while the loop works on it. A later call can
  // still move them all when the vector grows, so their addresses should not be kept.
  particleSystems.reserve(particleSystems.size() + count);
  for (size_t i = 0; i < count; ++i) {
    particleSystems.emplace_back(colours[i], &context, &pipelines.at(PipelineKind::Particles),
                                 &computePipeline, transforms[i]);
    ParticleSystem& system = particleSystems.back();
    // Captured frames repeat exactly only with the same particles.
    std::optional<uint32_t> seed;
    if (settings.capture.active()) {
      seed = CaptureSettings::kParticleSeed;
    }
    system.init(&descriptorPools.at(PipelineKind::Particles), kFramesInFlight, seed);
    // Numbered by position in the whole vector, so the numbering continues across calls.
    system.setName("particle system " + std::to_string(particleSystems.size() - 1));
    for (uint32_t slot = 0; slot < kFramesInFlight; ++slot) {
      system.writeDescriptors(slot, kFramesInFlight);
    }
  }
}

// Requires an idle device, as everything destroyed here may be used by frames in flight. The users
// go first, then the pools, the pipelines and finally the set layouts.
void Renderer::cleanup() {
  shaderReload_.destroy();
  overlay.destroy();
  sceneScale_.destroy();
  readBack_.destroy();
  gpuTimer.destroy();
  skybox->destroy();
  terrain->destroy();
  for (ParticleSystem& system : particleSystems) {
    system.destroy();
  }
  TextureCache::instance().destroyAll();
  objectRecords.destroy();
  shadowRecords.destroy();
  uniformBuffers.destroy();
  computePipeline.destroy();
  // The sets go with their pools, so they need no freeing one by one.
  for (PipelineKind kind : kPooledKinds) {
    descriptorPools.at(kind).destroy();
  }
  for (PipelineKind kind : kAllKinds) {
    pipelines.at(kind).destroy();
  }
  for (PipelineKind kind : kAllKinds) {
    descriptorSetLayouts.at(kind).destroy();
  }
}

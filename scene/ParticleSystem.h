#pragma once

#include "resources/Buffer.h"
#include "shared_constants.h"
#include "vulkan/Descriptors.h"

#include "records.h"

#include <glm/glm.hpp>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class Camera;
class ComputePipeline;
class DeviceContext;
class GraphicsPipeline;

// One dispatch of kParticleGroups groups must cover every particle.
static_assert(kParticleGroups * kParticleGroupSize >= kParticleCount);

// The float in [0, 1) made from one 32-bit engine output (output * 2^-32, kept below 1 where
// float rounding would reach it).
float unitFloat(uint32_t output);
// A particle's life at creation from the engine output of its fourth draw: in [0.3, 1.7).
float initialLife(uint32_t output);
// The 34,000 particles every frame slot starts with, drawn from an MT19937 seeded with seed.
std::vector<Particle> makeInitialParticles(uint32_t seed);

// The largest point diameter, in pixels, the particle shader may ask for on a device: up to
// kMaxParticlePointSize, within the device's point size range, and 1 where the device has no large
// points (larger sizes would be clamped by the device or be undefined).
float particlePointSizeLimit(const VkPhysicalDeviceFeatures& features,
                             const VkPhysicalDeviceLimits& limits);
// The frame slot whose particle buffer the simulation of slot reads.
uint32_t previousSlot(uint32_t slot, uint32_t frames);

// One emitter: 34,000 particles that live on the GPU. The compute shader advances them each
// frame from the previous slot's particle buffer into the current slot's, and the particle
// pipeline draws the current slot's buffer directly as a point list.
//
// Synchronisation the caller records: the dispatch of slot s reads particleBuffers[s - 1] and
// writes particleBuffers[s] as storage buffers (compute stage); the draw of slot s reads
// particleBuffers[s] as vertex input.
//
// Held by value in the renderer's list: movable, never copied.
class ParticleSystem {
public:
  ParticleSystem(glm::vec4 baseColor, DeviceContext* context, GraphicsPipeline* graphicsPipeline,
                 ComputePipeline* computePipeline, const glm::mat4& transform);
  ParticleSystem(ParticleSystem&& other) noexcept;
  // The target must hold no GPU objects (a moved-from or destroyed system).
  ParticleSystem& operator=(ParticleSystem&& other) noexcept;

  // particlesPool serves the graphics sets; the compute sets come from the system's own pool.
  // Without a seed the particles are seeded from the calendar time.
  void init(DescriptorPool* particlesPool, uint32_t frames,
            std::optional<uint32_t> seed = std::nullopt);
  void createParticleBuffers(uint32_t frames, std::optional<uint32_t> seed = std::nullopt);
  void writeDescriptors(uint32_t slot, uint32_t frames);
  // Names the system's buffers, sets and pool after name.
  void setName(const std::string& name) const;
  // renderScale: the fraction of the window the scene is drawn at, which the point sizes follow.
  void update(float deltaTime, const Camera& camera, uint32_t slot, float renderScale = 1.0f);
  // The compute pipeline is bound by the caller; the dispatch has its groupCount() groups.
  void dispatch(VkCommandBuffer commandBuffer, uint32_t slot) const;
  // The particle pipeline is bound by the caller. Draws the particles the compute pipeline
  // simulates (the first simulatedParticles of the buffer).
  void draw(VkCommandBuffer commandBuffer, uint32_t slot) const;
  void destroy();

  glm::vec4 baseColor{0.0f};
  std::vector<Buffer> particleBuffers;
  ParticleComputeParams computeParams{};
  std::vector<Buffer> computeUniformBuffers;
  std::vector<void*> computeMapped;
  ParticleGraphicsParams graphicsParams{};
  std::vector<Buffer> graphicsUniformBuffers;
  std::vector<void*> graphicsMapped;
  DeviceContext* context = nullptr;
  GraphicsPipeline* graphicsPipeline = nullptr;
  ComputePipeline* computePipeline = nullptr;
  DescriptorPool descriptorPool;
  std::unique_ptr<DescriptorSet> graphicsSets;
  std::unique_ptr<DescriptorSet> computeSets;
};

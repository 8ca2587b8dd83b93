/*
 * Seeds, simulates and draws one particle emitter whose state lives in GPU buffers, one per frame
 * slot. init creates the sets and buffers; writeDescriptors then has to run for each slot, because
 * it gives a slot's compute set the previous slot's particles as input and its own as output. Each
 * frame, update copies the parameters into the slot's mapped buffers, dispatch steps the particles
 * and draw reads the result, with the same slot passed to all three.
 */
#include "scene/ParticleSystem.h"

#include "scene/Camera.h"
#include "shared_constants.h"
#include "vulkan/ComputePipeline.h"
#include "vulkan/DeviceContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <random>
#include <utility>

float unitFloat(uint32_t output) {
  // The product is exact in double, so only the cast to float rounds: 2^31 gives 0.5f, while 2^32
  // - 1 would give 1.0f without the limit below.
  const float u = static_cast<float>(static_cast<double>(output) * 0x1p-32);
  // Outputs within 2^7 of 2^32 round up to 1.0f.
  return std::min(u, std::nextafter(1.0f, 0.0f));
}

float initialLife(uint32_t output) {
  // An output of 0 gives 0.3, and 2^31 gives 0.5 * 1.4 + 0.3 = 1.0.
  return unitFloat(output) * 1.4f + 0.3f;
}

float particlePointSizeLimit(const VkPhysicalDeviceFeatures& features,
                             const VkPhysicalDeviceLimits& limits) {
  // Without the largePoints feature Vulkan permits only size 1.0, whatever range the limits
  // report.
  if (!features.largePoints) {
    return 1.0f;
  }
  return std::clamp(limits.pointSizeRange[1], 1.0f, kMaxParticlePointSize);
}

std::vector<Particle> makeInitialParticles(uint32_t seed) {
  // The C++ standard fixes this engine's output sequence, so a given seed repeats the same draws.
  std::mt19937 engine(seed);
  std::vector<Particle> particles(kParticleCount);
  for (Particle& particle : particles) {
    // Only the fourth draw is used; the other three keep the engine's sequence.
    engine();
    engine();
    engine();
    const uint32_t fourth = static_cast<uint32_t>(engine());
    particle.position = glm::vec3(0.0f);
    particle.life = initialLife(fourth);

    // Particles start at the origin, so offset is zero, distance is 0 and falloff is 1.
    const glm::vec3 offset = particle.position - glm::vec3(0.0f);
    const float distance = glm::length(offset);
    const float falloff = std::clamp(1.0f - distance / 0.15f, 0.0f, 1.0f);
    // The small addition keeps normalize from dividing zero by zero; the result is the diagonal,
    // about 0.577 on each axis.
    const glm::vec3 direction = glm::normalize(offset + glm::vec3(0.0001f));
    const float speed = 0.05f * falloff;
    // With falloff 1 the start velocity is about (0.029, 0.429, 0.029): 0.05 along the diagonal
    // plus 0.4 upwards.
    particle.velocity = direction * speed + glm::vec3(0.0f, 0.15f * falloff + 0.25f, 0.0f);
    particle.age = 0.0f;

    glm::vec3 rgb(1.0f, 0.2f, 0.0f);
    // Falloff 1 gives t = 1 here, so the starting colour is pure yellow, (1, 1, 0), with alpha 0
    // added below.
    if (falloff > 0.75f) {
      const float t = (falloff - 0.75f) * 4.0f;
      rgb = glm::vec3(1.0f, 0.5f, 0.0f) * (1.0f - t) + glm::vec3(1.0f, 1.0f, 0.0f) * t;
    } else if (falloff > 0.5f) {
      const float t = (falloff - 0.5f) * 4.0f;
      rgb = glm::vec3(1.0f, 0.2f, 0.0f) * (1.0f - t) + glm::vec3(1.0f, 0.5f, 0.0f) * t;
    }
    particle.color = glm::vec4(rgb, 0.0f);
  }
  return particles;
}

uint32_t previousSlot(uint32_t slot, uint32_t frames) {
  // Adding frames first keeps the unsigned value from wrapping at slot 0. With 3 frames, slot 0
  // gives 2 and slot 2 gives 1; a wrapped 0 - 1 would give 0. frames must not be 0, and with 1
  // frame a slot is its own predecessor.
  return (slot + frames - 1) % frames;
}

ParticleSystem::ParticleSystem(glm::vec4 baseColor, DeviceContext* context,
                               GraphicsPipeline* graphicsPipeline, ComputePipeline* computePipeline,
                               const glm::mat4& transform)
    : baseColor(baseColor), context(context), graphicsPipeline(graphicsPipeline),
      computePipeline(computePipeline), descriptorPool(context) {
  graphicsParams.transform = transform;
}

ParticleSystem::ParticleSystem(ParticleSystem&& other) noexcept
    : baseColor(other.baseColor), particleBuffers(std::move(other.particleBuffers)),
      computeParams(other.computeParams),
      computeUniformBuffers(std::move(other.computeUniformBuffers)),
      computeMapped(std::move(other.computeMapped)), graphicsParams(other.graphicsParams),
      graphicsUniformBuffers(std::move(other.graphicsUniformBuffers)),
      graphicsMapped(std::move(other.graphicsMapped)), context(other.context),
      graphicsPipeline(other.graphicsPipeline), computePipeline(other.computePipeline),
      descriptorPool(other.descriptorPool), graphicsSets(std::move(other.graphicsSets)),
      computeSets(std::move(other.computeSets)) {
  // Both objects hold the same pool handle after the copy, so the source gives it up and one owner
  // remains to destroy it.
  other.descriptorPool.pool = VK_NULL_HANDLE;
  // The compute sets name the pool they came from, which has just moved.
  if (computeSets) {
    computeSets->pool = &descriptorPool;
  }
}

ParticleSystem& ParticleSystem::operator=(ParticleSystem&& other) noexcept {
  // Self-assignment would otherwise null the pool handle below and lose it.
  if (this == &other) {
    return *this;
  }
  baseColor = other.baseColor;
  particleBuffers = std::move(other.particleBuffers);
  computeParams = other.computeParams;
  computeUniformBuffers = std::move(other.computeUniformBuffers);
  computeMapped = std::move(other.computeMapped);
  graphicsParams = other.graphicsParams;
  graphicsUniformBuffers = std::move(other.graphicsUniformBuffers);
  graphicsMapped = std::move(other.graphicsMapped);
  context = other.context;
  graphicsPipeline = other.graphicsPipeline;
  computePipeline = other.computePipeline;
  // The old handle is overwritten, not destroyed, which is why the target has to be empty.
  descriptorPool = other.descriptorPool;
  other.descriptorPool.pool = VK_NULL_HANDLE;
  graphicsSets = std::move(other.graphicsSets);
  computeSets = std::move(other.computeSets);
  if (computeSets) {
    computeSets->pool = &descriptorPool;
  }
  return *this;
}

void ParticleSystem::init(DescriptorPool* particlesPool, uint32_t frames,
                          std::optional<uint32_t> seed) {
  descriptorPool.create({VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
                        64 * frames);

  graphicsSets = std::make_unique<DescriptorSet>(context, particlesPool, graphicsPipeline, nullptr);
  computeSets = std::make_unique<DescriptorSet>(context, &descriptorPool, nullptr, computePipeline);
  graphicsSets->allocate(static_cast<int32_t>(frames));
  computeSets->allocate(static_cast<int32_t>(frames));

  createParticleBuffers(frames, seed);

  // The lists grow by appending, so slot n's buffers sit at index n only if the lists were empty
  // before.
  for (uint32_t slot = 0; slot < frames; ++slot) {
    appendUniformBuffer(context, sizeof(ParticleComputeParams), computeUniformBuffers,
                        computeMapped);
    appendUniformBuffer(context, sizeof(ParticleGraphicsParams), graphicsUniformBuffers,
                        graphicsMapped);
  }
}

void ParticleSystem::setName(const std::string& name) const {
  nameSlots(particleBuffers, name + " particle buffer");
  nameSlots(computeUniformBuffers, name + " simulation uniform buffer");
  nameSlots(graphicsUniformBuffers, name + " draw uniform buffer");
  context->nameObject(descriptorPool.pool, name + " simulation descriptor pool");
  // Both set pointers are null until init, so naming has to come after it.
  graphicsSets->setName(name + " draw descriptor set");
  computeSets->setName(name + " simulation descriptor set");
}

void ParticleSystem::createParticleBuffers(uint32_t frames, std::optional<uint32_t> seed) {
  const std::vector<Particle> particles =
      makeInitialParticles(seed.value_or(static_cast<uint32_t>(std::time(nullptr))));
  // Every slot gets the same particles, so the first dispatch finds valid input in whichever slot
  // precedes it.
  particleBuffers.assign(frames, Buffer(context));
  for (Buffer& buffer : particleBuffers) {
    buffer.init(particles.data(), particles.size() * sizeof(Particle),
                VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT);
  }
}

void ParticleSystem::writeDescriptors(uint32_t slot, uint32_t frames) {
  // The info structs are passed by address and have to stay alive until update.
  const VkDescriptorBufferInfo computeInfo = computeUniformBuffers.at(slot).descriptorInfo();
  const VkDescriptorBufferInfo previousInfo =
      particleBuffers.at(previousSlot(slot, frames)).descriptorInfo();
  const VkDescriptorBufferInfo currentInfo = particleBuffers.at(slot).descriptorInfo();
  computeSets->writeUniformBuffer(&computeInfo, kParticleComputeBinding, slot);
  computeSets->writeStorageBuffer(&previousInfo, kPreviousParticlesBinding, slot);
  computeSets->writeStorageBuffer(&currentInfo, kCurrentParticlesBinding, slot);
  computeSets->update();

  const VkDescriptorBufferInfo graphicsInfo = graphicsUniformBuffers.at(slot).descriptorInfo();
  graphicsSets->writeUniformBuffer(&graphicsInfo, kParticleGraphicsBinding, slot);
  graphicsSets->update();
}

void ParticleSystem::update(float deltaTime, const Camera& camera, uint32_t slot,
                            float renderScale) {
  computeParams.deltaTime = deltaTime;
  // totalTime accumulates in the CPU copy, which is then written whole to the slot; the mapped
  // memory is not read back.
  computeParams.totalTime += deltaTime;
  // The GPU must have finished with this slot's buffers before they are overwritten here and
  // below.
  std::memcpy(computeMapped.at(slot), &computeParams, sizeof(ParticleComputeParams));

  graphicsParams.view = camera.view;
  graphicsParams.projection = camera.projection;
  graphicsParams.cameraPosition = glm::vec4(camera.position, renderScale);
  std::memcpy(graphicsMapped.at(slot), &graphicsParams, sizeof(ParticleGraphicsParams));
}

void ParticleSystem::dispatch(VkCommandBuffer commandBuffer, uint32_t slot) const {
  computeSets->bind(commandBuffer, slot);
  vkCmdDispatch(commandBuffer, computePipeline->groupCount(), 1, 1);
}

void ParticleSystem::draw(VkCommandBuffer commandBuffer, uint32_t slot) const {
  const VkDeviceSize offset = 0;
  vkCmdBindVertexBuffers(commandBuffer, 0, 1, &particleBuffers.at(slot).buffer, &offset);
  graphicsSets->bind(commandBuffer, slot);
  vkCmdDraw(commandBuffer, computePipeline->simulatedParticles, 1, 0, 0);
}

void ParticleSystem::destroy() {
  destroyUniformBuffers(graphicsUniformBuffers, graphicsMapped);
  destroyUniformBuffers(computeUniformBuffers, computeMapped);
  for (Buffer& buffer : particleBuffers) {
    buffer.destroy();
  }
  particleBuffers.clear();
  // Destroying the pool also frees the compute sets allocated from it, so the GPU must no longer
  // be using them.
  descriptorPool.destroy();
}

#include "tests/gpu/GpuTest.h"

#include "scene/Camera.h"
#include "scene/ParticleSystem.h"
#include "vulkan/ComputePipeline.h"
#include "vulkan/Constants.h"
#include "vulkan/Descriptors.h"
#include "vulkan/GraphicsPipeline.h"
#include "vulkan/Swapchain.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// A position far from where any particle of the simulation can be. The sentinel particles are
// mid-life and at rest there, so a simulation that read them would leave them far away.
constexpr float kSentinel = -1000.0f;

// One particle system with the real compute shader. The graphics sets get a layout of their own
// (the particle pipeline's single uniform buffer), since no graphics pipeline is built here.
class ParticleSystemTest : public GpuTest {
protected:
  void SetUp() override {
    GpuTest::SetUp();
    computePipeline = std::make_unique<ComputePipeline>(
        SOLVENNE_STAGE_DIR "/shaders/particles.comp.spv", &context());
    computePipeline->init();

    graphicsLayout.addBinding(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_VERTEX_BIT, 1);
    graphicsLayout.create();
    graphicsPipeline.setLayout = &graphicsLayout;
    particlesPool.create(graphicsLayout.bindingTypes(), 4);
  }

  void TearDown() override {
    vkDeviceWaitIdle(context().device);
    particlesPool.destroy();
    graphicsLayout.destroy();
    computePipeline->destroy();
    GpuTest::TearDown();
  }

  // Replaces the system's device-local particle buffer of slot by a host-visible one holding
  // sentinel particles, so the simulation's output can be read directly.
  Particle* makeReadable(ParticleSystem& system, uint32_t slot) {
    Buffer& buffer = system.particleBuffers[slot];
    const VkDeviceSize size = buffer.size;
    const VkBufferUsageFlags usage = buffer.usage;
    buffer.destroy();
    context().createBuffer(
        size, usage, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
        buffer.buffer, buffer.memory);
    void* mapped = nullptr;
    vkMapMemory(context().device, buffer.memory, 0, size, 0, &mapped);
    auto* particles = static_cast<Particle*>(mapped);
    for (uint32_t i = 0; i < kParticleCount; ++i) {
      Particle p{};
      p.position = glm::vec3(kSentinel);
      p.life = 1.0f;
      p.age = 0.1f;
      p.reserved = glm::vec4(100.0f, 0.0f, 0.0f, 1.0f);
      p.color = glm::vec4(0.5f);
      particles[i] = p;
    }
    return particles;
  }

  // A system with its buffers and both slots' descriptors, ready to dispatch and draw.
  ParticleSystem readySystem() {
    ParticleSystem system(glm::vec4(1.0f), &context(), &graphicsPipeline, computePipeline.get(),
                          glm::mat4(1.0f));
    system.init(&particlesPool, kFramesInFlight);
    system.writeDescriptors(0, kFramesInFlight);
    system.writeDescriptors(1, kFramesInFlight);
    return system;
  }

  void simulate(ParticleSystem& system, uint32_t slot) {
    VkCommandBuffer commandBuffer = context().beginSingleTimeCommands();
    vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_COMPUTE, computePipeline->pipeline);
    system.dispatch(commandBuffer, slot);
    VkMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT,
                         VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0, nullptr, 0, nullptr);
    context().endSingleTimeCommands(commandBuffer);
    vkQueueWaitIdle(context().graphicsQueue);
  }

  const QualitySettings quality{};

  Swapchain swapchain{window(), context(), quality};
  GraphicsPipeline graphicsPipeline{context(), swapchain};
  DescriptorSetLayout graphicsLayout{&context()};
  DescriptorPool particlesPool{&context()};
  std::unique_ptr<ComputePipeline> computePipeline;
};

} // namespace

// Each slot's simulation reads the other slot's buffer, which still holds the uploaded initial
// state, and writes every one of the 34,000 particles of its own.
TEST_F(ParticleSystemTest, DispatchAdvancesEveryParticleFromThePreviousSlot) {
  Camera camera;
  camera.view = glm::lookAt(glm::vec3(0.0f, 1.0f, 5.0f), glm::vec3(0.0f), glm::vec3(0, 1, 0));
  camera.projection = glm::perspective(1.0f, 1.5f, 0.1f, 100.0f);

  for (uint32_t slot : {0u, 1u}) {
    SCOPED_TRACE("slot " + std::to_string(slot));
    ParticleSystem system(glm::vec4(1.0f, 0.6f, 0.2f, 1.0f), &context(), &graphicsPipeline,
                          computePipeline.get(), glm::mat4(1.0f));
    system.init(&particlesPool, kFramesInFlight);
    ASSERT_EQ(system.particleBuffers.size(), 2u);
    for (const Buffer& buffer : system.particleBuffers) {
      EXPECT_EQ(buffer.size, 2176000u);
      EXPECT_EQ(buffer.usage, VkBufferUsageFlags{VK_BUFFER_USAGE_STORAGE_BUFFER_BIT |
                                                 VK_BUFFER_USAGE_VERTEX_BUFFER_BIT});
    }
    EXPECT_EQ(system.computeUniformBuffers.at(slot).size, 32u);
    EXPECT_EQ(system.graphicsUniformBuffers.at(slot).size, 208u);

    const Particle* written = makeReadable(system, slot);
    system.writeDescriptors(0, kFramesInFlight);
    system.writeDescriptors(1, kFramesInFlight);
    system.update(1.0f / 60.0f, camera, slot);
    simulate(system, slot);

    uint32_t unchanged = 0;
    uint32_t invalid = 0;
    uint32_t fromSentinel = 0;
    for (uint32_t i = 0; i < kParticleCount; ++i) {
      const glm::vec3 p = written[i].position;
      if (std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z)) {
        ++invalid;
      } else if (p == glm::vec3(kSentinel)) {
        ++unchanged;
      } else if (glm::length(p) > 10.0f) {
        // Derived from this slot's own contents, not from the previous slot's.
        ++fromSentinel;
      } else if (p == glm::vec3(0.0f)) {
        ++unchanged;
      }
    }
    EXPECT_EQ(invalid, 0u);
    EXPECT_EQ(unchanged, 0u) << "particles the dispatch did not advance";
    EXPECT_EQ(fromSentinel, 0u);
    system.destroy();
  }
}

// Rebuilt for a share of the particles, the simulation writes exactly the first ones, with no
// work group that has no particle of its own (on a device with small work groups each
// invocation takes several); the rest of the written buffer keeps what it held. Rebuilt for all
// of them again, it writes every one with the whole dispatch.
TEST_F(ParticleSystemTest, RebuiltSimulationWritesOnlyItsShare) {
  ParticleSystem system = readySystem();
  Camera camera;
  const uint32_t slot = 0;
  for (uint32_t simulated : {kParticleCount / 4, kParticleCount - 1, kParticleCount}) {
    SCOPED_TRACE("simulated " + std::to_string(simulated));
    computePipeline->rebuild(simulated);
    EXPECT_EQ(computePipeline->simulatedParticles, simulated);
    const uint32_t groupSize = computePipeline->workGroupSize();
    const uint32_t groups = computePipeline->groupCount();
    EXPECT_LE(groups, kParticleGroups);
    EXPECT_LT((groups - 1) * groupSize, simulated) << "a work group with no particle";
    if (simulated == kParticleCount) {
      EXPECT_EQ(groups, kParticleGroups);
    }
    const Particle* written = makeReadable(system, slot);
    system.writeDescriptors(slot, kFramesInFlight);
    system.update(1.0f / 60.0f, camera, slot);
    simulate(system, slot);
    uint32_t firstKept = kParticleCount;
    uint32_t writtenBeyond = 0;
    for (uint32_t i = 0; i < kParticleCount; ++i) {
      const bool kept = written[i].position == glm::vec3(kSentinel);
      if (kept && firstKept == kParticleCount) {
        firstKept = i;
      }
      if (!kept && i >= simulated) {
        ++writtenBeyond;
      }
    }
    EXPECT_EQ(firstKept, simulated);
    EXPECT_EQ(writtenBeyond, 0u);
  }
  system.destroy();
}

// A system moved into the renderer's list is destroyed through its new owner; neither the
// moved-from object nor a second destroy releases anything again.
TEST_F(ParticleSystemTest, MovedSystemIsDestroyedOnce) {
  ParticleSystem system = readySystem();
  std::vector<ParticleSystem> systems;
  systems.push_back(std::move(system));
  systems.front().destroy();
  EXPECT_EQ(systems.front().descriptorPool.pool, VK_NULL_HANDLE);
  EXPECT_TRUE(systems.front().particleBuffers.empty());
  systems.front().destroy();
  system.destroy();
}

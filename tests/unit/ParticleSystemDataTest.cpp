/*
 * Checks the particle code on the CPU, without a Vulkan device: the starting data built from a
 * seed, the ring arithmetic of the frame slots, the parameter blocks written on each update, and
 * what a move must keep intact. The first tests call free functions and compare plain values. The
 * later ones build systems with null handles and look directly at their members, with ordinary
 * vectors taking the place of mapped buffers.
 */
#include "scene/Camera.h"
#include "scene/ParticleSystem.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

TEST(ParticleData, LifeFromEngineOutput) {
  struct Case {
    uint32_t output;
    float life;
  };
  // The three points lie on one line, 0.3 + 1.4 * (output / 2^32): 0x80000000 is half the range
  // and gives 0.3 + 0.7 = 1.0, 0x40000000 is a quarter and gives 0.3 + 0.35 = 0.65.
  const std::vector<Case> cases = {
      {0u, 0.3f},
      {0x80000000u, 1.0f},
      {0x40000000u, 0.65f},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(initialLife(c.output), c.life) << c.output;
  }
  // The largest outputs round to 1.0f as floats; the life must still stay below 1.7.
  for (uint32_t output : {0xFFFFFFFFu, 0xFFFFFF80u, 0xFFFFFF7Fu}) {
    // Floats just below 2^32 are 256 apart. 0xFFFFFF80 lies exactly halfway and rounds to even, up
    // to 2^32, while 0xFFFFFF7F rounds down to 0xFFFFFF00, so the list covers both sides of the
    // rounding edge.
    EXPECT_LT(unitFloat(output), 1.0f) << output;
    EXPECT_LT(initialLife(output), 1.7f) << output;
    EXPECT_GT(initialLife(output), 1.6999f) << output;
  }
}

TEST(ParticleData, InitialState) {
  // Works out to about (0.0289, 0.4289, 0.0289): a push of length 0.05 along the diagonal plus 0.4
  // upwards.
  const glm::vec3 velocity = glm::normalize(glm::vec3(1.0f)) * 0.05f + glm::vec3(0.0f, 0.4f, 0.0f);
  for (uint32_t seed : {0u, 1u, 1700000000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(seed);
    const std::vector<Particle> particles = makeInitialParticles(seed);
    ASSERT_EQ(particles.size(), kParticleCount);
    // Both start beyond the opposite end of the life range, so the first particle replaces them.
    float lowest = 2.0f;
    float highest = 0.0f;
    for (size_t i = 0; i < particles.size(); ++i) {
      const Particle& p = particles[i];
      ASSERT_GE(p.life, 0.3f) << i;
      ASSERT_LT(p.life, 1.7f) << i;
      lowest = std::min(lowest, p.life);
      highest = std::max(highest, p.life);
      ASSERT_EQ(p.position, glm::vec3(0.0f)) << i;
      ASSERT_NEAR(p.velocity.x, velocity.x, 1e-6f) << i;
      ASSERT_NEAR(p.velocity.y, velocity.y, 1e-6f) << i;
      ASSERT_NEAR(p.velocity.z, velocity.z, 1e-6f) << i;
      // Exact between particles, whereas the checks above allow for rounding in the value computed
      // here.
      ASSERT_EQ(p.velocity, particles[0].velocity) << i;
      ASSERT_EQ(p.age, 0.0f) << i;
      ASSERT_EQ(p.reserved, glm::vec4(0.0f)) << i;
      ASSERT_EQ(p.color, glm::vec4(1.0f, 1.0f, 0.0f, 0.0f)) << i;
    }
    // 34,000 uniform draws cover the whole range.
    EXPECT_LT(lowest, 0.31f);
    EXPECT_GT(highest, 1.69f);
  }
}

TEST(ParticleData, LifeIsEveryFourthDraw) {
  const uint32_t seed = 20240611u;
  const std::vector<Particle> particles = makeInitialParticles(seed);
  std::mt19937 engine(seed);
  for (size_t i = 0; i < particles.size(); ++i) {
    // Three outputs are thrown away per particle, so particle i takes output 4i + 3, counted from
    // zero. Any change in the number or order of draws shifts every later life.
    engine();
    engine();
    engine();
    ASSERT_EQ(particles[i].life, initialLife(static_cast<uint32_t>(engine()))) << i;
  }
  // The same seed gives the same particles; another seed other lives.
  const std::vector<Particle> again = makeInitialParticles(seed);
  const std::vector<Particle> other = makeInitialParticles(seed + 1);
  EXPECT_EQ(std::memcmp(again.data(), particles.data(), particles.size() * sizeof(Particle)), 0);
  size_t differing = 0;
  for (size_t i = 0; i < particles.size(); ++i) {
    differing += other[i].life != particles[i].life ? 1 : 0;
  }
  // A few lives may coincide by chance under two seeds, so not every one has to differ.
  EXPECT_GT(differing, particles.size() * 9 / 10);
}

TEST(ParticleData, PreviousSlot) {
  struct Case {
    uint32_t slot;
    uint32_t frames;
    uint32_t previous;
  };
  // The slots form a ring: slot 0 of 3 goes back to 2, and a single slot is its own predecessor.
  const std::vector<Case> cases = {{0, 2, 1}, {1, 2, 0}, {0, 1, 0}, {0, 3, 2}, {2, 3, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(previousSlot(c.slot, c.frames), c.previous) << c.slot << " of " << c.frames;
  }
}

TEST(ParticleSystemUpdate, WritesBlocksOfSlot) {
  const glm::mat4 transform = glm::translate(glm::mat4(1.0f), glm::vec3(3.0f, 0.5f, -2.0f));
  ParticleSystem system(glm::vec4(1.0f, 0.5f, 0.25f, 1.0f), nullptr, nullptr, nullptr, transform);
  // Host memory stands in for the mapped uniform buffers of two slots.
  std::vector<ParticleComputeParams> compute(2);
  std::vector<ParticleGraphicsParams> graphics(2);
  std::memset(compute.data(), 0, compute.size() * sizeof(ParticleComputeParams));
  std::memset(graphics.data(), 0, graphics.size() * sizeof(ParticleGraphicsParams));
  // These point into the vectors, which must not grow while the system still writes through them.
  system.computeMapped = {&compute[0], &compute[1]};
  system.graphicsMapped = {&graphics[0], &graphics[1]};

  Camera camera;
  camera.position = glm::vec3(1.0f, 2.0f, 3.0f);
  camera.view = glm::lookAt(camera.position, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  camera.projection = glm::perspective(1.0f, 16.0f / 9.0f, 0.1f, 500.0f);

  const float dt = 0.016f;
  system.update(dt, camera, 0);
  system.update(dt, camera, 1);
  // The running time belongs to the system, not to the slot. Slot 0 is overwritten by the third
  // update and shows 3 * dt = 0.048, while slot 1 keeps the 0.032 of the second.
  system.update(dt, camera, 0);

  EXPECT_FLOAT_EQ(compute[0].deltaTime, dt);
  EXPECT_FLOAT_EQ(compute[0].totalTime, 3.0f * dt);
  EXPECT_FLOAT_EQ(compute[1].totalTime, 2.0f * dt);
  EXPECT_EQ(compute[0].computePad0, 0.0f);
  EXPECT_EQ(compute[0].computePad5, 0.0f);
  EXPECT_EQ(graphics[0].transform, transform);
  EXPECT_EQ(graphics[0].view, camera.view);
  EXPECT_EQ(graphics[0].projection, camera.projection);
  EXPECT_EQ(graphics[0].cameraPosition, glm::vec4(1.0f, 2.0f, 3.0f, 1.0f));
  EXPECT_EQ(system.baseColor, glm::vec4(1.0f, 0.5f, 0.25f, 1.0f));
}

TEST(ParticleSystemMove, ComputeSetsFollowTheOwnPool) {
  std::vector<ParticleSystem> systems;
  systems.emplace_back(glm::vec4(1.0f), nullptr, nullptr, nullptr, glm::mat4(1.0f));
  // The set is given the address of a pool that lives inside the system object, so that address
  // changes whenever the system moves.
  systems[0].computeSets =
      std::make_unique<DescriptorSet>(nullptr, &systems[0].descriptorPool, nullptr, nullptr);
  systems[0].computeParams.totalTime = 2.5f;
  // Growing the list moves the first system.
  for (int i = 0; i < 8; ++i) {
    systems.emplace_back(glm::vec4(0.0f), nullptr, nullptr, nullptr, glm::mat4(1.0f));
  }
  ASSERT_TRUE(systems[0].computeSets);
  // The stored pointer must name the pool at the system's present address; the one passed in above
  // belonged to storage the vector has since given up.
  EXPECT_EQ(systems[0].computeSets->pool, &systems[0].descriptorPool);
  EXPECT_FLOAT_EQ(systems[0].computeParams.totalTime, 2.5f);
}

#version 450
#extension GL_GOOGLE_include_directive : require

#include "records.h"
#include "shared_constants.h"

// kParticleGroupSize invocations where the device allows it; fewer on devices with smaller work
// groups, and then each invocation simulates several particles (see main).
layout(local_size_x_id = 0) in;
// How many of the buffer's particles are simulated, the first ones (all of them unless the
// quality settings draw only a share; the others keep their state until they count again).
layout(constant_id = 1) const uint kSimulatedParticles = kParticleCount;

layout(set = 0, binding = kParticleComputeBinding) uniform ParticleComputeBlock {
  ParticleComputeParams params;
};

layout(std430, set = 0, binding = kPreviousParticlesBinding) readonly buffer PreviousParticles {
  Particle previous[];
};

layout(std430, set = 0, binding = kCurrentParticlesBinding) writeonly buffer CurrentParticles {
  Particle current[];
};

const float kTwoPi = 6.2831853;

// Positions are in the emitter's space, in metres.
const float kBaseRadius = 0.28;
const float kBuoyancy = 0.6;       // upward acceleration, m/s^2
const float kCentring = 2.2;       // pull toward the axis, 1/s^2, grows with age
const float kHorizontalDrag = 1.6; // 1/s
const float kTurbulence = 1.1;     // m/s^2
const float kMaxStep = 0.1;        // s; a long stall must not fling particles away

// reserved: x = this life's duration, y = turbulence phase, z = spawn radius / kBaseRadius,
// w = 1 once the particle has been given its own phase (0 in the initial buffers).

uint hashUint(uint x) {
  uint state = x * 747796405u + 2891336453u;
  uint word = ((state >> ((state >> 28u) + 4u)) ^ state) * 277803737u;
  return (word >> 22u) ^ word;
}

float nextRandom(inout uint seed) {
  seed = hashUint(seed);
  return float(seed >> 8u) * (1.0 / 16777216.0);
}

// A fresh particle at the base of the fire. Its initial climb is chosen so that it reaches its
// target height at the end of its life whatever that life is; particles near the rim climb less
// and die sooner, which shapes the flame into a cone.
void spawn(inout Particle p, inout uint seed) {
  float radial = pow(nextRandom(seed), 0.75);
  float angle = kTwoPi * nextRandom(seed);
  vec2 around = vec2(cos(angle), sin(angle));
  p.position = vec3(around.x * radial * kBaseRadius, 0.04 * nextRandom(seed),
                    around.y * radial * kBaseRadius);
  float lifeShare = clamp((p.life - 0.3) / 1.4, 0.0, 1.0);
  float duration =
      mix(0.6, 1.6, lifeShare) * mix(0.85, 1.15, nextRandom(seed)) * (1.0 - 0.3 * radial);
  float height = mix(0.9, 1.9, nextRandom(seed)) * (1.0 - 0.35 * radial);
  float rise = max(height / duration - 0.5 * kBuoyancy * duration, 0.15);
  float spread = 0.12 * (nextRandom(seed) - 0.35);
  p.velocity = vec3(around.x * spread, rise, around.y * spread);
  p.reserved.x = duration;
  p.reserved.y = kTwoPi * nextRandom(seed);
  p.reserved.z = radial;
  p.age = 0.0;
}

// Yellow-white at the base, then orange, red and dark, fading out.
vec4 flameColor(float f, float radial) {
  const vec3 white = vec3(1.0, 0.93, 0.70);
  const vec3 yellow = vec3(1.0, 0.72, 0.22);
  const vec3 orange = vec3(1.0, 0.42, 0.07);
  const vec3 red = vec3(0.75, 0.12, 0.03);
  const vec3 dark = vec3(0.12, 0.08, 0.07);
  // Rim particles cool down sooner.
  float t = clamp(f * (1.0 + 0.5 * radial), 0.0, 1.0);
  vec3 rgb;
  if (t < 0.15) {
    rgb = mix(white, yellow, t / 0.15);
  } else if (t < 0.45) {
    rgb = mix(yellow, orange, (t - 0.15) / 0.3);
  } else if (t < 0.75) {
    rgb = mix(orange, red, (t - 0.45) / 0.3);
  } else {
    rgb = mix(red, dark, (t - 0.75) / 0.25);
  }
  float alpha = smoothstep(0.0, 0.06, f) * (1.0 - smoothstep(0.55, 1.0, f)) * 0.16;
  return vec4(rgb, alpha);
}

void simulate(uint index) {
  Particle p = previous[index];
  float dt = min(max(params.deltaTime, 0.0), kMaxStep);
  uint seed = hashUint(index ^ hashUint(floatBitsToUint(params.totalTime)));

  if (p.reserved.w == 0.0 && p.age == 0.0) {
    // Every particle starts at the origin; give each one a point in its first life, placed on
    // the undisturbed path, so the fire burns evenly from the first frame.
    uint phaseSeed = hashUint(index * 2654435761u + 12345u);
    spawn(p, phaseSeed);
    p.age = nextRandom(phaseSeed) * p.reserved.x;
    p.position += p.velocity * p.age + vec3(0.0, 0.5 * kBuoyancy * p.age * p.age, 0.0);
    p.velocity.y += kBuoyancy * p.age;
    p.reserved.w = 1.0;
  }

  p.age += dt;
  if (p.age >= p.reserved.x) {
    float carried = min(p.age - p.reserved.x, kMaxStep);
    spawn(p, seed);
    p.age = min(carried, 0.5 * p.reserved.x);
    dt = p.age;
  }

  float f = clamp(p.age / max(p.reserved.x, 1e-3), 0.0, 1.0);
  float phase = p.reserved.y;
  vec2 swirl = vec2(sin(5.3 * p.position.y - 3.1 * params.totalTime + phase),
                    cos(4.7 * p.position.y - 2.3 * params.totalTime + 1.3 * phase));
  vec3 acceleration = vec3(0.0, kBuoyancy, 0.0);
  acceleration.xz += -kCentring * (0.4 + f) * p.position.xz;
  acceleration.xz += -kHorizontalDrag * p.velocity.xz;
  acceleration.xz += kTurbulence * (0.3 + f) * swirl;
  p.velocity += acceleration * dt;
  // Keep every particle moving even right after a respawn with no carried-over time.
  p.position += p.velocity * max(dt, 1e-4);

  p.color = flameColor(f, p.reserved.z);
  current[index] = p;
}

// The dispatch has kParticleGroups groups, or fewer for a share of the particles; whatever the
// group size, the invocations stride over the particles until every simulated one is.
void main() {
  uint stride = gl_NumWorkGroups.x * gl_WorkGroupSize.x;
  uint count = min(kSimulatedParticles, kParticleCount);
  for (uint index = gl_GlobalInvocationID.x; index < count; index += stride) {
    simulate(index);
  }
}

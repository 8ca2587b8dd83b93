// Deterministic hashing, random numbers and noise for the scene generator.
// Nothing here reads a clock or a random device: every output depends only on its seed.
#ifndef SOLVENNE_SCENEGEN_NOISE_H
#define SOLVENNE_SCENEGEN_NOISE_H

#include <cstdint>
#include <glm/glm.hpp>

inline std::uint32_t hashU32(std::uint32_t x) {
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

inline std::uint32_t hashInts(int x, int y, int z, std::uint32_t seed) {
  std::uint32_t h = seed * 0x9e3779b1U + static_cast<std::uint32_t>(x) * 0x85ebca77U +
                    static_cast<std::uint32_t>(y) * 0xc2b2ae3dU +
                    static_cast<std::uint32_t>(z) * 0x27d4eb2fU;
  return hashU32(hashU32(h));
}

// Uniform in [0, 1).
inline float hashUnit(std::uint32_t h) {
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// Small fixed-seed generator (splitmix64) for layouts and placements.
class Rng {
public:
  explicit Rng(std::uint64_t seed) : state(seed) {}
  std::uint64_t next();
  float uniform(float lo, float hi);
  int range(int lo, int hiInclusive);

private:
  std::uint64_t state;
};

// Gradient noise in lattice units, roughly in [-1, 1]. The lattice repeats every periodX/periodY
// cells; a period of 0 means no repetition.
float gradientNoise2(float x, float y, int periodX, int periodY, std::uint32_t seed);
float gradientNoise3(glm::vec3 p, std::uint32_t seed);

// Fractal sums over the unit square that tile seamlessly: (u, v) and (u + 1, v) give the same
// value. Octave i has the integer frequencies freqU * 2^i and freqV * 2^i.
float tileFbm(float u, float v, int freqU, int freqV, int octaves, std::uint32_t seed,
              float gain = 0.5f);
float fbm3(glm::vec3 p, int octaves, std::uint32_t seed, float gain = 0.5f);

// Jittered-cell distances over the unit square, tiling seamlessly with `cells` cells per side.
struct CellSample {
  float f1;         // distance to the nearest feature point, in cell units
  float f2;         // distance to the second nearest
  std::uint32_t id; // hash of the nearest cell, stable per cell
};
CellSample tileCells(float u, float v, int cells, std::uint32_t seed, float jitter = 0.9f);

float smoothstep(float e0, float e1, float x);

#endif

/*
 * Supplies repeatable randomness: a sequential generator and noise functions that hash lattice
 * coordinates with a seed. The gradient noises pick unit vectors from a table built at start-up;
 * the fbm functions sum them over octaves, and tileCells finds the nearest scattered points. Apart
 * from the generator's state nothing changes after start-up, so the noise functions can be called
 * from several threads at once. The tiling variants wrap lattice indices before hashing, which
 * makes opposite edges use the same values.
 */
#include "Noise.h"

#include <array>
#include <cmath>

namespace {

// Must stay a power of two, because hashes are reduced with a mask of kGradientCount - 1.
constexpr int kGradientCount = 256;

struct GradientTables {
  std::array<glm::vec2, kGradientCount> g2;
  std::array<glm::vec3, kGradientCount> g3;
  GradientTables() {
    for (int i = 0; i < kGradientCount; ++i) {
      float a = 6.2831853f * (static_cast<float>(i) + 0.5f) / kGradientCount;
      g2[i] = glm::vec2(std::cos(a), std::sin(a));
      // Fibonacci sphere: evenly spread unit vectors.
      float z = 1.0f - 2.0f * (static_cast<float>(i) + 0.5f) / kGradientCount;
      // The half step keeps z off both poles: the first value is 1 - 1/256, so the root's argument
      // stays positive.
      float r = std::sqrt(1.0f - z * z);
      float phi = 2.39996323f * static_cast<float>(i);
      g3[i] = glm::vec3(r * std::cos(phi), r * std::sin(phi), z);
    }
  }
};

// Filled during static initialisation, so noise must not be requested from another source file's
// static initialisers, whose order relative to this one is not fixed.
const GradientTables kTables;

// A period of zero or less means no wrapping. The remainder of a negative index is negative in
// C++, so -1 with period 8 is raised to 7.
int wrap(int i, int period) {
  if (period <= 0) {
    return i;
  }
  int m = i % period;
  return m < 0 ? m + period : m;
}

// Quintic blend from 0 to 1 whose first and second derivatives vanish at both ends, so adjoining
// lattice cells meet without visible creases.
float fade(float t) {
  return t * t * t * (t * (t * 6.0f - 15.0f) + 10.0f);
}

} // namespace

// SplitMix64: the state advances by an odd constant and the output is a scrambled copy, so even a
// zero seed works.
std::uint64_t Rng::next() {
  state += 0x9e3779b97f4a7c15ULL;
  std::uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

float Rng::uniform(float lo, float hi) {
  // The top 24 bits fit a float exactly, so unit runs from 0 to just below 1.
  float unit = static_cast<float>(next() >> 40) * (1.0f / 16777216.0f);
  return lo + (hi - lo) * unit;
}

// Both ends are included: 3 to 5 gives a span of 3. hiInclusive must not be below lo, as a span of
// zero would divide by zero.
int Rng::range(int lo, int hiInclusive) {
  auto span = static_cast<std::uint64_t>(hiInclusive - lo + 1);
  return lo + static_cast<int>(next() % span);
}

float gradientNoise2(float x, float y, int periodX, int periodY, std::uint32_t seed) {
  const auto& g = kTables.g2;
  float fx = std::floor(x);
  float fy = std::floor(y);
  float dx = x - fx;
  float dy = y - fy;
  int x0 = wrap(static_cast<int>(fx), periodX);
  int y0 = wrap(static_cast<int>(fy), periodY);
  // With period 8 and x = 7.5 the right neighbour is column 0, the same one the left edge starts
  // from, which is what makes the noise tile.
  int x1 = x0 + 1 == periodX ? 0 : x0 + 1;
  int y1 = y0 + 1 == periodY ? 0 : y0 + 1;
  auto dotGrad = [&](int cx, int cy, float ox, float oy) {
    const glm::vec2& gr = g[hashInts(cx, cy, 0, seed) & (kGradientCount - 1)];
    return gr.x * (dx - ox) + gr.y * (dy - oy);
  };
  float n00 = dotGrad(x0, y0, 0.0f, 0.0f);
  float n10 = dotGrad(x1, y0, 1.0f, 0.0f);
  float n01 = dotGrad(x0, y1, 0.0f, 1.0f);
  float n11 = dotGrad(x1, y1, 1.0f, 1.0f);
  float sx = fade(dx);
  float sy = fade(dy);
  float a = n00 + (n10 - n00) * sx;
  float b = n01 + (n11 - n01) * sx;
  // Unit gradients in two dimensions peak at about 0.707, so the factor stretches the result to
  // roughly -1..1.
  return 1.41421356f * (a + (b - a) * sy);
}

float gradientNoise3(glm::vec3 p, std::uint32_t seed) {
  const auto& g = kTables.g3;
  glm::vec3 f = glm::floor(p);
  glm::ivec3 i(f);
  glm::vec3 d = p - f;
  float n[8];
  for (int c = 0; c < 8; ++c) {
    // The bits of c select the corner: 5 is (1, 0, 1). The blends below rely on this order,
    // pairing corners along x first, then y, then z.
    glm::ivec3 o(c & 1, (c >> 1) & 1, (c >> 2) & 1);
    std::uint32_t h = hashInts(i.x + o.x, i.y + o.y, i.z + o.z, seed);
    n[c] = glm::dot(g[h & (kGradientCount - 1)], d - glm::vec3(o));
  }
  glm::vec3 s(fade(d.x), fade(d.y), fade(d.z));
  float x00 = n[0] + (n[1] - n[0]) * s.x;
  float x10 = n[2] + (n[3] - n[2]) * s.x;
  float x01 = n[4] + (n[5] - n[4]) * s.x;
  float x11 = n[6] + (n[7] - n[6]) * s.x;
  float y0 = x00 + (x10 - x00) * s.y;
  float y1 = x01 + (x11 - x01) * s.y;
  return 1.5f * (y0 + (y1 - y0) * s.z);
}

// Starting from whole frequencies and doubling keeps each octave periodic on the unit square.
// Dividing by the summed amplitudes holds the range of a single octave whatever the count, which
// must be at least 1.
float tileFbm(float u, float v, int freqU, int freqV, int octaves, std::uint32_t seed, float gain) {
  float sum = 0.0f;
  float amp = 1.0f;
  float norm = 0.0f;
  int fu = freqU;
  int fv = freqV;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * gradientNoise2(u * static_cast<float>(fu), v * static_cast<float>(fv), fu, fv,
                                seed + static_cast<std::uint32_t>(o) * 1013U);
    norm += amp;
    amp *= gain;
    fu *= 2;
    fv *= 2;
  }
  return sum / norm;
}

float fbm3(glm::vec3 p, int octaves, std::uint32_t seed, float gain) {
  float sum = 0.0f;
  float amp = 1.0f;
  float norm = 0.0f;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * gradientNoise3(p, seed + static_cast<std::uint32_t>(o) * 1013U);
    norm += amp;
    amp *= gain;
    // Gradient noise is zero at lattice points; the uneven factor and shift keep those zeros from
    // lining up across octaves.
    p = p * 2.03f + glm::vec3(17.1f, 3.7f, 9.3f);
  }
  return sum / norm;
}

CellSample tileCells(float u, float v, int cells, std::uint32_t seed, float jitter) {
  float x = u * static_cast<float>(cells);
  float y = v * static_cast<float>(cells);
  float fx = std::floor(x);
  float fy = std::floor(y);
  int ix = static_cast<int>(fx);
  int iy = static_cast<int>(fy);
  CellSample s{1e9f, 1e9f, 0U};
  for (int oy = -1; oy <= 1; ++oy) {
    for (int ox = -1; ox <= 1; ++ox) {
      // The hash uses wrapped indices but the point position below uses unwrapped ones, so a cell
      // beyond the edge repeats the opposite side's point while its distance stays correct.
      // Distances are in cell widths.
      std::uint32_t h = hashInts(wrap(ix + ox, cells), wrap(iy + oy, cells), 7, seed);
      float px = fx + static_cast<float>(ox) + 0.5f + jitter * (hashUnit(h) - 0.5f);
      float py = fy + static_cast<float>(oy) + 0.5f + jitter * (hashUnit(hashU32(h)) - 0.5f);
      float d = std::sqrt((px - x) * (px - x) + (py - y) * (py - y));
      if (d < s.f1) {
        // The old nearest distance must move to f2 before f1 is overwritten.
        s.f2 = s.f1;
        s.f1 = d;
        s.id = h;
      } else if (d < s.f2) {
        s.f2 = d;
      }
    }
  }
  return s;
}

// Clamped, so x outside the edges gives exactly 0 or 1. The edges must differ; halfway between
// them the result is 0.5.
float smoothstep(float e0, float e1, float x) {
  float t = glm::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

#include "Terrain.h"

#include "Image.h"
#include "Noise.h"

#include "terrain_height.h"

#include <cmath>

namespace {

constexpr float kHeightScale = static_cast<float>(TERRAIN_HEIGHT_SCALE);
constexpr float kHeightOffset = static_cast<float>(TERRAIN_HEIGHT_OFFSET);
constexpr float kTwoPi = 6.28318531f;

float fract(float x) {
  return x - std::floor(x);
}

// One transverse dune across a phase period: a long concave windward slope, a sharp brink at
// `brink`, then the steep slip face easing into the next trough.
float duneProfile(float s, float brink) {
  if (s < brink) {
    float x = s / brink;
    return 0.7f * 0.5f * (1.0f - std::cos(3.14159265f * x)) + 0.3f * x * x;
  }
  float y = (s - brink) / (1.0f - brink);
  return (1.0f - y) * (1.0f - y);
}

// The whole map repeats over the terrain: every phase and noise frequency is an integer number
// of cycles per map, so the sampler's wrap at the edges shows no seam.
} // namespace

SandTerrain::SandTerrain(glm::vec2 flatCenter, float flatRadiusIn, float dunesRadiusIn)
    : center(flatCenter), flatRadius(flatRadiusIn), dunesRadius(dunesRadiusIn),
      exact(static_cast<std::size_t>(kMapSize) * kMapSize),
      quantised(static_cast<std::size_t>(kMapSize) * kMapSize) {
  const float maxHeight = kHeightScale + kHeightOffset;
  forEachRow(kMapSize, [&](int row) {
    for (int col = 0; col < kMapSize; ++col) {
      float u = (static_cast<float>(col) + 0.5f) / kMapSize;
      float v = (static_cast<float>(row) + 0.5f) / kMapSize;
      glm::vec2 world((u - 0.5f) * kTerrainSize, (v - 0.5f) * kTerrainSize);
      float blend = smoothstep(flatRadius, dunesRadius, glm::distance(world, center));
      float h = blend > 0.0f ? blend * dunes(u, v) : 0.0f;
      h = glm::clamp(h, kHeightOffset, maxHeight);
      std::size_t i = static_cast<std::size_t>(row) * kMapSize + col;
      exact[i] = h;
      float red = (h - kHeightOffset) / kHeightScale;
      quantised[i] = static_cast<std::uint8_t>(std::lround(red * 255.0f));
    }
  });
}

float SandTerrain::dunes(float u, float v) const {
  // Domain warp and phase noise bend the crest lines and make them fork; both are periodic, so
  // the map still tiles.
  float wu = u + 0.012f * tileFbm(u, v, 3, 3, 3, 11U);
  float wv = v + 0.012f * tileFbm(u, v, 3, 3, 3, 12U);
  float bend = 0.9f * tileFbm(u, v, 5, 5, 4, 13U);

  // Main transverse dunes, wind toward -z and a little +x, wavelength about 230 units, so the
  // slip faces look away from the low southern sun; tall dunes in some regions, low ones between.
  float phase = 6.0f * wu - 17.0f * wv + bend;
  float amplitude = 8.0f + 24.0f * smoothstep(-0.4f, 0.5f, tileFbm(u, v, 2, 2, 3, 14U));
  float crestBreak = 0.35f + 0.65f * smoothstep(-0.55f, 0.15f, tileFbm(u, v, 7, 7, 3, 15U));
  float brink = 0.70f + 0.1f * tileFbm(u, v, 4, 4, 2, 20U);
  float main = amplitude * crestBreak * duneProfile(fract(phase), brink);

  // A lower cross-set of dunes makes the field less regular.
  float crossPhase = 21.0f * wu + 5.0f * wv + 1.4f * tileFbm(u, v, 6, 6, 3, 16U);
  float cross = 4.0f * (0.5f - 0.5f * std::cos(kTwoPi * crossPhase)) *
                smoothstep(-0.1f, 0.5f, tileFbm(u, v, 3, 3, 2, 17U));

  float swell = 16.0f * (0.5f + 0.5f * tileFbm(u, v, 2, 2, 4, 18U));
  float undulation = 1.2f * tileFbm(u, v, 32, 32, 2, 19U);
  return std::max(0.0f, main + cross + swell + undulation);
}

float SandTerrain::height(float x, float z) const {
  float fx = (x / kTerrainSize + 0.5f) * kMapSize - 0.5f;
  float fz = (z / kTerrainSize + 0.5f) * kMapSize - 0.5f;
  int x0 = static_cast<int>(std::floor(fx));
  int z0 = static_cast<int>(std::floor(fz));
  float tx = fx - static_cast<float>(x0);
  float tz = fz - static_cast<float>(z0);
  auto at = [&](int c, int r) {
    c = ((c % kMapSize) + kMapSize) % kMapSize;
    r = ((r % kMapSize) + kMapSize) % kMapSize;
    float red = static_cast<float>(quantised[static_cast<std::size_t>(r) * kMapSize + c]) / 255.0f;
    return red * kHeightScale + kHeightOffset;
  };
  float a = at(x0, z0) + (at(x0 + 1, z0) - at(x0, z0)) * tx;
  float b = at(x0, z0 + 1) + (at(x0 + 1, z0 + 1) - at(x0, z0 + 1)) * tx;
  return a + (b - a) * tz;
}

float SandTerrain::maxHeightAround(glm::vec2 xz, float radius) const {
  float best = height(xz.x, xz.y);
  const float step = kTerrainSize / kMapSize;
  for (float dz = -radius; dz <= radius; dz += step) {
    for (float dx = -radius; dx <= radius; dx += step) {
      if (dx * dx + dz * dz <= radius * radius) {
        best = std::max(best, height(xz.x + dx, xz.y + dz));
      }
    }
  }
  return best;
}

namespace {

// Uniform cubic B-spline weights of the four samples around a point at fraction f past the
// second one.
glm::vec4 bsplineWeights(float f) {
  float f2 = f * f;
  float f3 = f2 * f;
  return glm::vec4(1.0f - 3.0f * f + 3.0f * f2 - f3, 4.0f - 6.0f * f2 + 3.0f * f3,
                   1.0f + 3.0f * f + 3.0f * f2 - 3.0f * f3, f3) /
         6.0f;
}

} // namespace

void SandTerrain::writeTextures(const std::string& sandDir) const {
  const int n = kMapSize;
  Image heightMap(n, n, 1);
  const float texelSize = kTerrainSize / static_cast<float>(n);
  // Index of texel (c, r) of an n x n grid; the maps repeat, so it wraps at the edges.
  auto wrapped = [n](int c, int r) {
    return static_cast<std::size_t>((r + n) % n) * n + static_cast<std::size_t>((c + n) % n);
  };
  auto at = [&](int c, int r) { return exact[wrapped(c, r)]; };
  std::vector<glm::vec3> normals(static_cast<std::size_t>(n) * n);
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c < n; ++c) {
      heightMap.texel(c, r)[0] = static_cast<float>(quantised[wrapped(c, r)]) / 255.0f;
      float dhdx = (at(c + 1, r) - at(c - 1, r)) / (2.0f * texelSize);
      float dhdz = (at(c, r + 1) - at(c, r - 1)) / (2.0f * texelSize);
      normals[wrapped(c, r)] = glm::normalize(glm::vec3(-dhdx, 1.0f, -dhdz));
    }
  }
  writePng(sandDir + "sand_height.png", heightMap);

  // The normal map is the cubic B-spline through the height map's per-texel normals, sampled on
  // a grid kNormalMapScale times finer: one bilinear tap of it is as smooth up close as the
  // B-spline itself, which would cost the terrain shader four taps to filter at run time.
  const int fine = n * kNormalMapScale;
  Image normalMap(fine, fine, 3);
  forEachRow(fine, [&](int y) {
    // Fine texel centres in coarse texel units, where coarse texel centres are whole numbers.
    float sy = (static_cast<float>(y) + 0.5f) / kNormalMapScale - 0.5f;
    int y0 = static_cast<int>(std::floor(sy));
    glm::vec4 wy = bsplineWeights(sy - static_cast<float>(y0));
    for (int x = 0; x < fine; ++x) {
      float sx = (static_cast<float>(x) + 0.5f) / kNormalMapScale - 0.5f;
      int x0 = static_cast<int>(std::floor(sx));
      glm::vec4 wx = bsplineWeights(sx - static_cast<float>(x0));
      glm::vec3 sum(0.0f);
      for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
          sum += wx[i] * wy[j] * normals[wrapped(x0 - 1 + i, y0 - 1 + j)];
        }
      }
      normalMap.setRgb(x, y, glm::normalize(sum) * 0.5f + 0.5f);
    }
  });
  writePng(sandDir + "sand_normal_map.png", normalMap);

  // Albedo: warm sand with broad tint changes and fine grains, tiling.
  const int albedoSize = 1024;
  Image albedo(albedoSize, albedoSize, 3);
  const glm::vec3 base = linearFromSrgb(glm::vec3(0.80f, 0.64f, 0.45f));
  const glm::vec3 redder = linearFromSrgb(glm::vec3(0.79f, 0.58f, 0.39f));
  const glm::vec3 paler = linearFromSrgb(glm::vec3(0.85f, 0.72f, 0.53f));
  forEachRow(albedoSize, [&](int y) {
    for (int x = 0; x < albedoSize; ++x) {
      float u = (static_cast<float>(x) + 0.5f) / albedoSize;
      float v = (static_cast<float>(y) + 0.5f) / albedoSize;
      float broad = tileFbm(u, v, 3, 3, 4, 31U);
      float tint = tileFbm(u, v, 5, 5, 3, 32U);
      glm::vec3 c = glm::mix(base, tint > 0.0f ? paler : redder, std::min(1.0f, std::fabs(tint)));
      c *= 1.0f + 0.05f * broad;
      std::uint32_t h = hashInts(x, y, 0, 33U);
      float grain = hashUnit(h) - 0.5f;
      c *= 1.0f + 0.10f * grain;
      if (hashUnit(hashU32(h)) > 0.985f) {
        c *= 0.55f; // dark mineral grain
      }
      albedo.setRgb(x, y, srgbFromLinear(c));
    }
  });
  writeJpg(sandDir + "sand_albedo.jpg", albedo, 92);

  // Detail normal: wind ripples across the tile with bending, forking crests.
  const int rippleSize = 1024;
  const int ripples = 24;
  std::vector<float> rippleHeight(static_cast<std::size_t>(rippleSize) * rippleSize);
  const float ripplePixels = static_cast<float>(rippleSize) / ripples;
  forEachRow(rippleSize, [&](int y) {
    for (int x = 0; x < rippleSize; ++x) {
      float u = (static_cast<float>(x) + 0.5f) / rippleSize;
      float v = (static_cast<float>(y) + 0.5f) / rippleSize;
      float phase = static_cast<float>(ripples) * u + 3.0f * v + 1.3f * tileFbm(u, v, 3, 3, 3, 41U);
      float s = fract(phase);
      float profile = s < 0.68f ? 0.5f - 0.5f * std::cos(3.14159265f * s / 0.68f)
                                : 0.5f + 0.5f * std::cos(3.14159265f * (s - 0.68f) / 0.32f);
      float strength = 0.55f + 0.45f * smoothstep(-0.4f, 0.3f, tileFbm(u, v, 4, 4, 2, 42U));
      float grain = 0.08f * (hashUnit(hashInts(x, y, 1, 43U)) - 0.5f);
      rippleHeight[static_cast<std::size_t>(y) * rippleSize + x] =
          ripplePixels / 16.0f * strength * profile + grain;
    }
  });
  writeJpg(sandDir + "sand_normal.jpg", normalMapFromHeights(rippleHeight, rippleSize, 1.0f), 95);
}

/*
 * Turns a table of named materials into three PNG maps each: albedo, roughness and normal. For a
 * selected entry, writeMaterial calls the material's surface function once per texel, collecting
 * colour, roughness and height; the normal map is derived from the finished height field. The
 * surface functions depend on nothing but their coordinates and fixed seeds, so rows can run on
 * separate threads and a rerun gives the same pixels. Tiling rests on whole numbers: noise
 * frequencies, cell counts, stripe periods, courses and planks must all fit the unit square a
 * whole number of times.
 */
#include "Materials.h"

#include "Image.h"
#include "Noise.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

namespace {

constexpr float kTwoPi = 6.28318531f;

// What a surface function returns for one texel. Only differences between neighbouring heights
// matter, because the height is used solely to derive normals, so a constant offset has no effect.
struct Surface {
  glm::vec3 color; // linear
  float height;    // in texels
  float roughness; // 0..1
};

using SurfaceFn = std::function<Surface(float u, float v, int x, int y)>;

// Palette entries are written as encoded values and converted here, so that the mixing and scaling
// in the surface functions happen in linear light; writeMaterial encodes the result again.
glm::vec3 srgb(float r, float g, float b) {
  return linearFromSrgb(glm::vec3(r, g, b));
}

// Also wraps negative input upward: -0.025 gives 0.975, which masonry needs left of a course's
// first joint.
float fract(float x) {
  return x - std::floor(x);
}

// Takes the pixel indices rather than u and v, so neighbouring texels are unrelated and the grain
// stays one texel wide at any texture size.
float grainNoise(int x, int y, std::uint32_t seed) {
  return hashUnit(hashInts(x, y, 3, seed)) - 0.5f;
}

// Weathered sandstone: faint irregular strata, blotches, pits and a few hairline cracks.
Surface sandstone(float u, float v, int x, int y, std::uint32_t seed, float scale) {
  // Function-local statics are initialised once even when two row threads arrive here together.
  static const glm::vec3 kBase = srgb(0.80f, 0.63f, 0.43f);
  static const glm::vec3 kDark = srgb(0.72f, 0.52f, 0.35f);
  static const glm::vec3 kPale = srgb(0.87f, 0.75f, 0.58f);
  // The stripes tile because v from 0 to 1 adds exactly 7 full turns and the noise that bends them
  // repeats as well. A fractional count would leave a visible seam at the top and bottom edges.
  float strata = std::sin(kTwoPi * (7.0f * v + 0.9f * tileFbm(u, v, 2, 3, 3, seed + 1U)));
  strata *= 0.5f + 0.5f * tileFbm(u, v, 3, 3, 2, seed + 8U);
  float blotch = tileFbm(u, v, 6, 6, 4, seed + 2U);
  glm::vec3 color = kBase;
  // One wave drives both tints: its positive half darkens and its negative half pales, so the two
  // never overlap.
  color = glm::mix(color, kDark, 0.35f * std::max(0.0f, strata));
  color = glm::mix(color, kPale, 0.35f * std::max(0.0f, -strata));
  color *= 1.0f + 0.16f * blotch;
  float height = scale * (3.0f * tileFbm(u, v, 8, 8, 4, seed + 3U) +
                          1.5f * tileFbm(u, v, 32, 32, 3, seed + 9U));

  // The cell id decides whether a cell holds a pit, so roughly 18 in 100 do. The size uses a
  // second hash of the id: the ids that pass are all below 0.18, and reusing them would limit
  // sizes to 0.08..0.105 instead of 0.08..0.22.
  CellSample pits = tileCells(u, v, 36, seed + 4U);
  if (hashUnit(pits.id) < 0.18f) {
    float size = 0.08f + 0.14f * hashUnit(hashU32(pits.id));
    // Full depth out to 0.4 of the radius, then a smooth rise to the rim.
    float pit = 1.0f - smoothstep(0.4f * size, size, pits.f1);
    height -= 2.0f * scale * pit;
    color *= 1.0f - 0.12f * pit;
  }
  CellSample cracks = tileCells(u, v, 6, seed + 5U);
  float crackMask = smoothstep(0.05f, 0.3f, tileFbm(u, v, 4, 4, 3, seed + 6U));
  // f2 - f1 is zero where two cells meet, so a small threshold on it draws thin lines along the
  // cell borders. The mask breaks the closed network into separate stretches.
  float crack = (1.0f - smoothstep(0.0f, 0.03f, cracks.f2 - cracks.f1)) * crackMask;
  height -= 3.0f * scale * crack;
  color *= 1.0f - 0.35f * crack;
  float grain = grainNoise(x, y, seed + 7U);
  color *= 1.0f + 0.08f * grain;
  height += 0.35f * grain;
  return {color, height, 0.85f + 0.1f * blotch};
}

// Courses of cut blocks, 8 courses per tile, 3 to 5 blocks per course.
Surface masonry(float u, float v, int x, int y) {
  // Both v and the row index grow downward in the image. Since v is sampled at texel centres, the
  // row stays within 0..7.
  static const glm::vec3 kWeathered = srgb(0.70f, 0.52f, 0.36f);
  static const glm::vec3 kJoint = srgb(0.50f, 0.39f, 0.28f);
  constexpr int kCourses = 8;
  float course = v * kCourses;
  int row = static_cast<int>(std::floor(course));
  float inRow = course - static_cast<float>(row);
  // Count and shift are hashed from the row alone, so all texels of a course agree on them. The
  // remainder 0..2 gives 3 to 5 blocks.
  int blocks = 3 + static_cast<int>(hashInts(row, 0, 0, 201U) % 3U);
  float offset = hashUnit(hashInts(row, 1, 0, 201U));
  // Wrapping before scaling lets a block run across the tile's left and right edges. With 4
  // blocks, offset 0.5 and u = 0.1, fract(0.1 - 0.125) is 0.975, so along is 3.9: block 3, 0.9 of
  // the way through it.
  float along = fract(u - offset / static_cast<float>(blocks)) * static_cast<float>(blocks);
  int block = static_cast<int>(std::floor(along));
  float inBlock = along - static_cast<float>(block);
  // Joint distances in tile units; the tile spans 4 world units, a course 0.5.
  float toVertical = std::min(inBlock, 1.0f - inBlock) / static_cast<float>(blocks);
  // Dividing by the block and course counts brings both distances to the same unit; otherwise min
  // would compare fractions of differently sized lengths and joints would differ in width.
  float toHorizontal = std::min(inRow, 1.0f - inRow) / kCourses;
  float edge = std::min(toVertical, toHorizontal);
  float chip = 0.004f * tileFbm(u, v, 24, 24, 3, 202U);
  float joint = 0.003f + chip;
  std::uint32_t id = hashInts(row, block, 0, 203U);

  // The stone pattern runs on across the joints; the tint and weathering hashed from the block id
  // are what set the blocks apart.
  Surface s = sandstone(u, v, x, y, 210U, 0.8f);
  float tint = hashUnit(id) - 0.5f;
  s.color *= 1.0f + 0.22f * tint;
  s.color = glm::mix(s.color, kWeathered, 0.35f * hashUnit(hashU32(id)));
  // 0 in the joint and 1 on the block. It flattens the stone relief inside the joint and lifts the
  // block face by 7 texels.
  float face = smoothstep(joint, joint + 0.010f, edge);
  s.height = s.height * face + 7.0f * face + 1.5f * tint;
  // The colour changes over a narrower band than the height, so the upper part of the sloping
  // shoulder already shows stone rather than joint colour.
  s.color = glm::mix(kJoint, s.color, smoothstep(joint - 0.001f, joint + 0.004f, edge));
  s.roughness = glm::mix(0.95f, s.roughness, face);
  return s;
}

// Red granite: interlocking crystals of feldspar, quartz and mica, polished but chipped.
Surface granite(float u, float v, int x, int y) {
  static const std::array<glm::vec3, 5> kMinerals = {
      srgb(0.64f, 0.40f, 0.34f), srgb(0.56f, 0.34f, 0.30f), srgb(0.70f, 0.66f, 0.62f),
      srgb(0.26f, 0.23f, 0.22f), srgb(0.10f, 0.09f, 0.09f)};
  // Cumulative limits, which must rise and end at 1. The shares are 34, 32, 16, 12 and 6 percent;
  // a draw of 0.7 passes 0.34 and 0.66 and picks the third mineral.
  static const std::array<float, 5> kWeights = {0.34f, 0.66f, 0.82f, 0.94f, 1.0f};
  static const glm::vec3 kChip = srgb(0.62f, 0.50f, 0.45f);
  CellSample crystals = tileCells(u, v, 64, 301U, 1.0f);
  CellSample fine = tileCells(u, v, 150, 302U, 1.0f);
  auto pick = [&](std::uint32_t id) {
    float r = hashUnit(id);
    for (std::size_t k = 0; k < kWeights.size(); ++k) {
      if (r < kWeights[k]) {
        return kMinerals[k];
      }
    }
    return kMinerals.back();
  };
  glm::vec3 color = glm::mix(pick(crystals.id), pick(fine.id), 0.3f);
  color = glm::mix(color, kMinerals[1], 0.45f); // polished stone reads calmer than its grains
  color *= 1.0f + 0.12f * tileFbm(u, v, 4, 4, 3, 303U);
  // Cuts a groove up to 0.6 texels deep along the borders of the large crystals; the fine ones
  // affect colour only.
  float edge = smoothstep(0.0f, 0.08f, crystals.f2 - crystals.f1);
  float height = 0.6f * edge;
  float chipMask = smoothstep(0.4f, 0.55f, tileFbm(u, v, 10, 10, 4, 304U));
  height -= 5.0f * chipMask;
  color = glm::mix(color, kChip, 0.5f * chipMask);
  height += 0.2f * grainNoise(x, y, 305U);
  return {color, height, glm::mix(0.35f, 0.75f, chipMask)};
}

// Cast bronze with green-grey patina, soot and hammer dents.
Surface bronze(float u, float v, int x, int y) {
  static const glm::vec3 kMetal = srgb(0.56f, 0.40f, 0.23f);
  static const glm::vec3 kPatina = srgb(0.42f, 0.54f, 0.44f);
  static const glm::vec3 kSoot = srgb(0.13f, 0.11f, 0.10f);
  // Capped at 0.8, so some metal colour shows through even the thickest patina.
  float patina = 0.8f * smoothstep(0.1f, 0.45f, tileFbm(u, v, 8, 8, 5, 401U));
  float soot = smoothstep(0.15f, 0.55f, tileFbm(u, v, 3, 3, 4, 402U));
  glm::vec3 metal = kMetal * (1.0f + 0.18f * tileFbm(u, v, 12, 12, 3, 403U));
  glm::vec3 green = kPatina * (1.0f + 0.2f * tileFbm(u, v, 20, 20, 3, 404U));
  glm::vec3 color = glm::mix(metal, green, patina);
  color = glm::mix(color, kSoot, 0.6f * soot);
  CellSample dents = tileCells(u, v, 14, 405U);
  // Each cell is a bowl around its point: -4 texels at f1 = 0, -3 at f1 = 0.5, with ridges where
  // neighbouring bowls meet.
  float height = -4.0f * (1.0f - dents.f1 * dents.f1) + 1.2f * patina;
  height += 0.3f * grainNoise(x, y, 406U);
  // Whichever covering is stronger sets the roughness, so overlapping patina and soot do not add
  // up past 0.85.
  return {color, height, glm::mix(0.35f, 0.85f, std::max(patina, soot))};
}

// Desert rock: red-brown with dark varnish, faint strata, knobbly relief and a few cracks.
Surface rock(float u, float v, int x, int y) {
  static const glm::vec3 kBase = srgb(0.60f, 0.45f, 0.33f);
  static const glm::vec3 kLight = srgb(0.72f, 0.58f, 0.43f);
  static const glm::vec3 kVarnish = srgb(0.34f, 0.25f, 0.20f);
  float bumps = tileFbm(u, v, 4, 4, 6, 501U, 0.55f);
  float knobs = tileFbm(u, v, 16, 16, 3, 506U);
  // Five whole turns over v keep the strata tiling. Only the positive half lightens the colour
  // below, while both halves enter the height.
  float strata = std::sin(kTwoPi * (5.0f * v + 0.8f * tileFbm(u, v, 2, 2, 3, 502U)));
  float varnish = smoothstep(0.05f, 0.45f, tileFbm(u, v, 3, 6, 4, 503U));
  glm::vec3 color = kBase;
  color = glm::mix(color, kLight, 0.3f * std::max(0.0f, strata));
  color = glm::mix(color, kVarnish, 0.6f * varnish);
  color *= 1.0f + 0.2f * bumps + 0.08f * knobs;
  CellSample cracks = tileCells(u, v, 5, 504U);
  float crackMask = smoothstep(0.1f, 0.35f, tileFbm(u, v, 3, 3, 3, 507U));
  float crack = (1.0f - smoothstep(0.0f, 0.04f, cracks.f2 - cracks.f1)) * crackMask;
  float height = 10.0f * bumps + 3.0f * knobs + 1.5f * strata - 6.0f * crack;
  color *= 1.0f - 0.4f * crack;
  float grain = grainNoise(x, y, 505U);
  color *= 1.0f + 0.1f * grain;
  height += 0.5f * grain;
  return {color, height, 0.9f};
}

// Crate boards: five planks across the tile, grain along u, dark gaps and nail heads.
Surface wood(float u, float v, int x, int y) {
  static const glm::vec3 kEarly = srgb(0.62f, 0.46f, 0.30f);
  static const glm::vec3 kLate = srgb(0.50f, 0.35f, 0.22f);
  static const glm::vec3 kBleached = srgb(0.70f, 0.62f, 0.52f);
  static const glm::vec3 kGap = srgb(0.18f, 0.13f, 0.09f);
  static const glm::vec3 kNail = srgb(0.22f, 0.20f, 0.19f);
  constexpr int kPlanks = 5;
  float across = v * kPlanks;
  int plank = static_cast<int>(std::floor(across));
  float inPlank = across - static_cast<float>(plank);
  std::uint32_t id = hashInts(plank, 0, 0, 601U);
  // The low frequency along u and high one along v stretch the noise into streaks that follow the
  // boards.
  float streaks = tileFbm(u, v, 2, 48, 4, 602U);
  // 25 turns over the tile put 5 in each plank. The hashed phase shifts the pattern from plank to
  // plank, and the resulting jump falls inside the dark gap.
  float rings = std::sin(kTwoPi * (25.0f * v + 3.0f * tileFbm(u, v, 3, 3, 3, 603U) + hashUnit(id)));
  glm::vec3 color = glm::mix(kEarly, kLate, 0.5f + 0.5f * rings);
  color *= 1.0f + 0.18f * streaks + 0.2f * (hashUnit(id) - 0.5f);
  color = glm::mix(color, kBleached, 0.25f + 0.2f * tileFbm(u, v, 4, 4, 3, 604U));
  float gap = 1.0f - smoothstep(0.0f, 0.045f, std::min(inPlank, 1.0f - inPlank));
  float height = 1.0f * streaks - 5.0f * gap;
  color = glm::mix(color, kGap, gap);
  for (float nailU : {0.07f, 0.93f}) {
    // Scaling by kPlanks measures du in plank widths like dv, which keeps the heads round. At u =
    // 0.08 the first nail gives du = 0.05, the edge of its solid centre.
    float du = (u - nailU) * kPlanks;
    float dv = inPlank - 0.5f;
    float r = std::sqrt(du * du + dv * dv);
    float nail = 1.0f - smoothstep(0.05f, 0.07f, r);
    color = glm::mix(color, kNail, nail);
    height += 1.5f * nail;
  }
  height += 0.3f * grainNoise(x, y, 605U);
  return {color, height, 0.8f};
}

// The directory is joined by plain concatenation, so it must end with a separator.
void writeMaterial(const std::string& exportDir, const std::string& name, int size,
                   float normalStrength, const SurfaceFn& fn) {
  Image albedo(size, size, 3);
  Image roughness(size, size, 1);
  std::vector<float> heights(static_cast<std::size_t>(size) * size);
  // A row writes only its own texels and its own slice of heights, so the threads need no lock.
  // The normal map has to wait until all rows are done, because slopes need neighbouring rows.
  forEachRow(size, [&](int y) {
    for (int x = 0; x < size; ++x) {
      // Samples at texel centres, so u and v stay strictly between 0 and 1 and the first and last
      // columns are one texel step apart when tiled.
      float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(size);
      float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(size);
      Surface s = fn(u, v, x, y);
      // Only the colour is sRGB encoded; roughness is stored as a plain value, clamped because
      // noise can push it out of range.
      albedo.setRgb(x, y, srgbFromLinear(s.color));
      roughness.texel(x, y)[0] = glm::clamp(s.roughness, 0.0f, 1.0f);
      heights[static_cast<std::size_t>(y) * size + x] = s.height;
    }
  });
  MaterialFiles files = materialFiles(name);
  writePng(exportDir + files.albedo, albedo);
  writePng(exportDir + files.roughness, roughness);
  writePng(exportDir + files.normal, normalMapFromHeights(heights, size, normalStrength));
}

} // namespace

// The single place that defines the file names, used by the writer itself. The name is not checked
// against the material table.
MaterialFiles materialFiles(const std::string& material) {
  return {"textures/" + material + "_albedo.png", "textures/" + material + "_roughness.png",
          "textures/" + material + "_normal.png"};
}

// An empty list selects all materials. Names that match no entry are skipped without an error, so
// a caller can detect them by their absence from the result, which follows table order.
std::vector<std::string> writeMaterialTextures(const std::string& exportDir,
                                               const std::vector<std::string>& only) {
  struct Material {
    const char* name;
    int size;
    float normalStrength;
    SurfaceFn surface;
  };
  // Sandstone needs a wrapper because it also takes a seed and a relief scale; masonry calls the
  // same function with different ones, so the two textures do not share a pattern.
  const Material materials[] = {
      {"sandstone", 1024, 0.45f,
       [](float u, float v, int x, int y) { return sandstone(u, v, x, y, 101U, 1.0f); }},
      {"masonry", 1024, 0.35f, masonry},
      {"granite", 512, 0.4f, granite},
      {"bronze", 512, 0.35f, bronze},
      {"rock", 1024, 0.35f, rock},
      {"wood", 512, 0.4f, wood}};
  std::vector<std::string> written;
  for (const Material& m : materials) {
    if (only.empty() || std::find(only.begin(), only.end(), m.name) != only.end()) {
      writeMaterial(exportDir, m.name, m.size, m.normalStrength, m.surface);
      written.emplace_back(m.name);
    }
  }
  return written;
}

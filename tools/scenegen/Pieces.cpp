/*
 * Builds the polygon lists for columns, drums, fire bowls, crates, the gate and the obelisks out
 * of boxes, lathed profiles, hexahedra and planar faces. Each builder works in its own local frame
 * with y up and leaves the final placing to its caller. Columns and drums share one fluting
 * function, and a rough end is made by recomputing the cut edge as a ring of points and closing it
 * with a fracture cap, so edge and cap must be derived from the same numbers. Irregular shapes
 * come from the seed passed in.
 */
#include "Pieces.h"

#include "Noise.h"

#include <array>
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace {

constexpr float kPi = 3.14159265f;
constexpr int kFlutes = 18;
// Four segments per flute put a vertex on each arris and one at the deepest point of each flute. A
// count that is not a multiple of kFlutes would cut the arrises off unevenly.
constexpr int kColumnSegments = kFlutes * 4;
constexpr float kShaftBottom = 0.60f;
constexpr float kShaftRadius = 0.64f;
constexpr float kCapitalHeight = 0.35f;
constexpr float kAbacusHeight = 0.24f;
// The shaft takes what the other parts leave: 7.2 - 0.60 - 0.35 - 0.24 = 6.01, so it ends at y =
// 6.61.
constexpr float kShaftLength = kColumnHeight - kShaftBottom - kCapitalHeight - kAbacusHeight;

// Concave flutes with sharp arrises, fading out at both shaft ends.
float fluteFactor(float angle, float fade) {
  // The fraction of phase runs from 0 to 1 across one flute, so s is 0 at the arrises and 1
  // midway. At full fade the four segments of a flute see the factors 1, 0.9775, 0.955, 0.9775 and
  // then 1 again.
  float phase = angle * kFlutes / (2.0f * kPi);
  float s = std::sin(kPi * (phase - std::floor(phase)));
  return 1.0f - 0.045f * fade * s * s;
}

// t is 0 at the shaft bottom and 1 at its top, where the radius is 0.64 * 0.87 = 0.557. It must
// not be negative, because pow gives NaN for a negative base with a fractional exponent.
float shaftRadius(float t) {
  return kShaftRadius * (1.0f - 0.13f * std::pow(t, 1.3f));
}

} // namespace

float breakRim(float angle, std::uint32_t seed, float scale) {
  // Walking a circle through the noise field makes the rim close without a step at the full turn.
  // The seed also selects the plane of that circle.
  glm::vec3 ring(std::cos(angle), std::sin(angle), static_cast<float>(seed % 13U));
  // The noise is only roughly within [-1, 1]; the clamp is what guarantees the bound, 0.2 + 0.28 =
  // 0.48 times scale. The cosine term is the slant, turned by the seed.
  float ragged = glm::clamp(gradientNoise3(ring * 1.6f, seed), -1.0f, 1.0f);
  return scale * (0.2f * ragged + 0.28f * std::cos(angle - static_cast<float>(seed % 7U)));
}

// Shrinks the rim towards the axis in equal steps. With 5 rings a rim point at radius 0.6 yields
// rows at 0.6, 0.48, 0.36, 0.24, 0.12 and 0. `rings` must be at least 1, since it divides k, and
// both callers repeat the first rim point at the end to close the ring.
void addFractureCap(Polygons& out, const std::vector<glm::vec3>& rim, float centreY,
                    std::uint32_t seed, float uvScale, int rings) {
  std::vector<std::vector<glm::vec3>> rows;
  std::vector<std::vector<glm::vec2>> uvs;
  for (int k = 0; k <= rings; ++k) {
    float f = static_cast<float>(k) / static_cast<float>(rings); // 0 at the rim, 1 at the centre
    std::vector<glm::vec3> row;
    std::vector<glm::vec2> uvRow;
    for (std::size_t i = 0; i < rim.size(); ++i) {
      glm::vec3 r = rim[i];
      glm::vec3 p(r.x * (1.0f - f), glm::mix(r.y, centreY, f), r.z * (1.0f - f));
      // Only the inner rows are roughened. Row 0 has to coincide with the shaft edge or a crack
      // would open, and the last row stays at centreY.
      if (k > 0 && k < rings) {
        p.y += 0.07f * gradientNoise3(p * 3.0f + glm::vec3(static_cast<float>(seed % 31U)), seed);
      }
      row.push_back(p);
      // Projecting the texture straight down keeps its scale even where the rows shrink to a
      // point.
      uvRow.emplace_back(p.x / uvScale, p.z / uvScale);
    }
    rows.push_back(std::move(row));
    uvs.push_back(std::move(uvRow));
  }
  addGrid(out, rows, uvs, true);
}

// Stacks plinth, base mouldings and shaft, then either capital and abacus or a fracture. A
// positive breakHeight has to lie above kShaftBottom, because the shaft radius is evaluated there
// with t measured from the shaft bottom.
Polygons column(float breakHeight, std::uint32_t seed) {
  Polygons out;
  addBox(out, glm::vec3(0.0f, 0.15f, 0.0f), glm::vec3(0.9f, 0.15f, 0.9f), kSandstoneTile,
         glm::vec3(0.0f), kNoBottom);
  std::vector<glm::vec2> profile = {{0.82f, 0.30f}, {0.86f, 0.37f}, {0.84f, 0.44f},
                                    {0.74f, 0.49f}, {0.70f, 0.55f}, {kShaftRadius, kShaftBottom}};
  const bool broken = breakHeight > 0.0f;
  const float shaftTop = kShaftBottom + kShaftLength;
  // A break is held at least 0.3 below the shaft top, so a very large breakHeight still gives a
  // broken column.
  const float top = broken ? std::min(breakHeight, shaftTop - 0.3f) : shaftTop;
  // For a break at 3.2 the limit is 2.6: the points at 1.08 and 1.80 are kept and the one at 2.70
  // ends the loop. In a whole column t = 1 is stopped as well, because the shaft's end point is
  // added once after the loop for both cases.
  for (float t : {0.08f, 0.2f, 0.35f, 0.5f, 0.65f, 0.8f, 0.92f, 1.0f}) {
    float y = kShaftBottom + t * kShaftLength;
    // Leave room below the ragged rim so the shaft never folds over.
    if (y >= top - (broken ? 0.6f : 0.05f)) {
      break;
    }
    profile.emplace_back(shaftRadius(t), y);
  }
  profile.emplace_back(shaftRadius((top - kShaftBottom) / kShaftLength), top);
  if (!broken) {
    // The capital widens from the neck to y = 6.96, which is exactly where the abacus box begins.
    profile.insert(profile.end(), {{0.57f, shaftTop + 0.04f},
                                   {0.60f, shaftTop + 0.10f},
                                   {0.70f, shaftTop + 0.20f},
                                   {0.78f, shaftTop + 0.29f},
                                   {0.80f, shaftTop + kCapitalHeight}});
  }
  // Short stumps get a shallower break.
  const float rimScale = glm::clamp((top - kShaftBottom) / 1.0f, 0.2f, 1.0f);
  // Applied to lathe points and again to the fracture rim. Points outside the shaft return
  // unchanged, so base mouldings and capital stay round; the small tolerances keep the shaft's own
  // end points inside despite rounding.
  auto deform = [=](float angle, glm::vec3 p) {
    if (p.y < kShaftBottom - 1e-4f || p.y > shaftTop + 1e-4f) {
      return p;
    }
    float t = (p.y - kShaftBottom) / kShaftLength;
    float fade = smoothstep(0.0f, 0.06f, t) * (1.0f - smoothstep(0.94f, 1.0f, t));
    // At the break the flutes keep their full depth instead of fading, which matters for stumps
    // that end within the lower fade zone. This ring alone is moved by breakRim.
    if (broken && p.y > top - 1e-4f) {
      fade = 1.0f;
      p.y += breakRim(angle, seed, rimScale);
    }
    float f = fluteFactor(angle, fade);
    return glm::vec3(p.x * f, p.y, p.z * f);
  };
  addLathe(out, profile, kColumnSegments, kSandstoneTile, 35.0f, deform);
  if (broken) {
    float rimRadius = shaftRadius((top - kShaftBottom) / kShaftLength);
    // The rim goes through the same deform as the lathe's top ring, so the cap meets the shaft
    // edge in fluting and in height. The modulo makes the last point an exact copy of the first,
    // free of rounding at the full turn.
    std::vector<glm::vec3> rim;
    for (int i = 0; i <= kColumnSegments; ++i) {
      float angle = 2.0f * kPi * static_cast<float>(i % kColumnSegments) / kColumnSegments;
      rim.push_back(
          deform(angle, glm::vec3(rimRadius * std::sin(angle), top, rimRadius * std::cos(angle))));
    }
    addFractureCap(out, rim, top + 0.05f, seed, kSandstoneTile);
  } else {
    addBox(out, glm::vec3(0.0f, kColumnHeight - 0.5f * kAbacusHeight, 0.0f),
           glm::vec3(kAbacusHalf, 0.5f * kAbacusHeight, kAbacusHalf), kSandstoneTile);
  }
  return out;
}

Polygons columnDrum(float radius, float length, std::uint32_t seed) {
  Polygons out;
  // Starting on the axis closes the lower end with a flat disc. The upper end stays open for the
  // fracture cap.
  std::vector<glm::vec2> profile = {
      {0.0f, 0.0f}, {radius, 0.0f}, {radius * 0.995f, 0.5f * length}, {radius * 0.99f, length}};
  addLathe(out, profile, kColumnSegments, kSandstoneTile, 35.0f, [](float angle, glm::vec3 p) {
    float f = fluteFactor(angle, 1.0f);
    return glm::vec3(p.x * f, p.y, p.z * f);
  });
  // Must repeat the last profile radius, 0.99 * radius, and the full fluting used above; otherwise
  // the cap would not meet the drum's edge.
  std::vector<glm::vec3> rim;
  for (int i = 0; i <= kColumnSegments; ++i) {
    float angle = 2.0f * kPi * static_cast<float>(i % kColumnSegments) / kColumnSegments;
    float f = fluteFactor(angle, 1.0f);
    rim.emplace_back(radius * 0.99f * std::sin(angle) * f, length,
                     radius * 0.99f * std::cos(angle) * f);
  }
  addFractureCap(out, rim, length + 0.04f, seed, kSandstoneTile);
  return out;
}

// The profile climbs the outside from foot to lip and returns inside to the axis, giving the bowl
// thickness. Before scaling, the fire at 1.58 lies between the bowl floor at 1.45 and the lip at
// 1.75. `fireHeight` is written unconditionally and must not be null.
Polygons fireBowl(float scale, float* fireHeight) {
  std::vector<glm::vec2> profile = {{0.0f, 0.0f},   {0.46f, 0.0f},  {0.46f, 0.08f}, {0.30f, 0.14f},
                                    {0.13f, 0.26f}, {0.10f, 0.50f}, {0.10f, 0.88f}, {0.17f, 0.93f},
                                    {0.17f, 1.00f}, {0.10f, 1.05f}, {0.10f, 1.22f}, {0.26f, 1.30f},
                                    {0.48f, 1.40f}, {0.66f, 1.54f}, {0.76f, 1.68f}, {0.78f, 1.73f},
                                    {0.74f, 1.75f}, {0.68f, 1.66f}, {0.50f, 1.53f}, {0.26f, 1.47f},
                                    {0.0f, 1.45f}};
  for (glm::vec2& p : profile) {
    p *= scale;
  }
  Polygons out;
  addLathe(out, profile, 40, kBronzeTile, 40.0f);
  *fireHeight = 1.58f * scale;
  return out;
}

Polygons crate(float size) {
  Polygons out;
  const float h = 0.5f * size;
  const glm::vec3 corner(-h, 0.0f, -h);
  // The core is 0.03 smaller than the nominal cube on every side, so the boards sit back behind
  // the battens.
  addBox(out, glm::vec3(0.0f, h, 0.0f), glm::vec3(h - 0.03f), kWoodTile * size, corner);
  // The frame projects slightly sideways: battens reach h - 0.035 + 0.05 = h + 0.015 and uprights
  // h + 0.021.
  const float a = h - 0.035f;
  const float t = 0.05f;   // batten half thickness
  const float tv = 0.056f; // uprights slightly thicker so no faces coincide
  for (float sx : {-1.0f, 1.0f}) {
    for (float sz : {-1.0f, 1.0f}) {
      addBox(out, glm::vec3(sx * a, h, sz * a), glm::vec3(tv, h, tv), kWoodTile, corner);
    }
  }
  for (float sy : {0.0f, 1.0f}) {
    // Battens are offset by their half thickness so that the frame stays between 0 and size in
    // height, which lets crates be stacked by their nominal size.
    float y = sy > 0.5f ? 2.0f * h - t : t;
    for (float s : {-1.0f, 1.0f}) {
      addBox(out, glm::vec3(0.0f, y, s * a), glm::vec3(a, t, t), kWoodTile, corner);
      addBox(out, glm::vec3(s * a, y, 0.0f), glm::vec3(t, t, a), kWoodTile, corner);
    }
  }
  return out;
}

Polygons gateArch(float innerRadius, float springHeight, float depth, std::uint32_t seed) {
  Polygons out;
  const float pierWidth = 1.6f;
  const float d = 0.5f * depth;
  const float outer = innerRadius + 1.1f;
  for (float side : {-1.0f, 1.0f}) {
    float cx = side * (innerRadius + 0.5f * pierWidth);
    // The pier runs from -0.2, below the ground, to springHeight - 0.25, where the impost block
    // takes over. Its inner face is flush with the arch's inner radius.
    addBox(out, glm::vec3(cx, 0.5f * (springHeight - 0.25f) - 0.1f, 0.0f),
           glm::vec3(0.5f * pierWidth, 0.5f * (springHeight - 0.25f) + 0.1f, d), kSandstoneTile,
           glm::vec3(0.0f), kNoBottom);
    // Impost block where the arch springs.
    addBox(out, glm::vec3(cx, springHeight - 0.125f, 0.0f),
           glm::vec3(0.5f * pierWidth + 0.12f, 0.125f, d + 0.1f), kSandstoneTile);
  }
  constexpr int kVoussoirs = 9;
  Rng rng(seed);
  for (int k = 0; k < kVoussoirs; ++k) {
    const float gap = 0.004f;
    // Nine stones cover 20 degrees each. Both sides of an inner joint give up 0.004 radians, while
    // the outermost faces stay level on the imposts.
    float a0 = kPi * static_cast<float>(k) / kVoussoirs + (k == 0 ? 0.0f : gap);
    float a1 = kPi * static_cast<float>(k + 1) / kVoussoirs - (k == kVoussoirs - 1 ? 0.0f : gap);
    // The odd count puts one stone across the crown, from 80 to 100 degrees. It is taller and
    // deeper, and takes no random number.
    bool key = k == kVoussoirs / 2;
    float ro = key ? outer + 0.25f : outer + rng.uniform(-0.05f, 0.05f);
    float dz = key ? d + 0.08f : d;
    auto at = [&](float r, float a, float z) {
      return glm::vec3(r * std::cos(a), springHeight + r * std::sin(a), z);
    };
    // Local frame: y radial outward, x toward the smaller angle, z along the passage.
    addHexahedron(out,
                  {at(innerRadius, a1, -dz), at(innerRadius, a0, -dz), at(innerRadius, a0, dz),
                   at(innerRadius, a1, dz), at(ro, a1, -dz), at(ro, a0, -dz), at(ro, a0, dz),
                   at(ro, a1, dz)},
                  kSandstoneTile);
  }
  return out;
}

// `fallenTop` is written only when `broken` is true and must then be non-null; otherwise it is
// left alone.
Polygons obelisk(float shaftHeight, bool broken, Polygons* fallenTop) {
  Polygons out;
  addBox(out, glm::vec3(0.0f, 0.1f, 0.0f), glm::vec3(1.5f, 0.3f, 1.5f), kGraniteTile,
         glm::vec3(0.0f), kNoBottom);
  addBox(out, glm::vec3(0.0f, 0.85f, 0.0f), glm::vec3(1.1f, 0.45f, 1.1f), kGraniteTile,
         glm::vec3(0.0f), kNoBottom);
  // Height of the pedestal's top: the steps span -0.2 to 0.4 and 0.4 to 1.3.
  const float base = 1.3f;
  const float bottomHalf = 0.70f;
  const float topHalf = 0.45f;
  auto halfAt = [&](float y) { return glm::mix(bottomHalf, topHalf, (y - base) / shaftHeight); };
  // Each corner takes the half width belonging to its own height, so a slanted cut still lies on
  // the tapering edges of the whole shaft.
  auto ring = [&](float y0, float y1, float y2, float y3) {
    // Ring order (-x,-z), (+x,-z), (+x,+z), (-x,+z) with a height per corner.
    std::array<float, 4> ys = {y0, y1, y2, y3};
    std::array<glm::vec3, 4> r;
    static const float sx[4] = {-1, 1, 1, -1};
    static const float sz[4] = {-1, -1, 1, 1};
    for (int i = 0; i < 4; ++i) {
      float hw = halfAt(ys[i]);
      r[i] = glm::vec3(sx[i] * hw, ys[i], sz[i] * hw);
    }
    return r;
  };
  auto addShaft = [&](Polygons& dst, std::array<glm::vec3, 4> lo, std::array<glm::vec3, 4> hi,
                      unsigned mask) {
    addHexahedron(dst, {lo[0], lo[1], lo[2], lo[3], hi[0], hi[1], hi[2], hi[3]}, kGraniteTile,
                  glm::vec3(0.0f), mask);
  };
  // Takes the apex height from the first corner, so the ring passed in has to be level.
  auto addPyramidion = [&](Polygons& dst, std::array<glm::vec3, 4> top) {
    glm::vec3 apex(0.0f, top[0].y + 1.0f, 0.0f);
    addPlanar(dst, {top[1], top[0], apex}, kGraniteTile);
    addPlanar(dst, {top[2], top[1], apex}, kGraniteTile);
    addPlanar(dst, {top[3], top[2], apex}, kGraniteTile);
    addPlanar(dst, {top[0], top[3], apex}, kGraniteTile);
  };
  const float top = base + shaftHeight;
  if (!broken) {
    addShaft(out, ring(base, base, base, base), ring(top, top, top, top), kNoBottom & kNoTop);
    addPyramidion(out, ring(top, top, top, top));
    return out;
  }
  // The break runs diagonally across the shaft at about a third of its height.
  const float b = base + 0.34f * shaftHeight;
  // For a shaft of 10.5, b is 4.87 and the corners are cut at 5.42, 4.77, 4.42 and 5.07. Both
  // parts use these heights, so their break faces match.
  std::array<float, 4> cut = {b + 0.55f, b - 0.1f, b - 0.45f, b + 0.2f};
  addShaft(out, ring(base, base, base, base), ring(cut[0], cut[1], cut[2], cut[3]), kNoBottom);
  Polygons piece;
  addShaft(piece, ring(cut[0] + 0.02f, cut[1] + 0.02f, cut[2] + 0.02f, cut[3] + 0.02f),
           ring(top, top, top, top), kNoTop);
  addPyramidion(piece, ring(top, top, top, top));
  // Express the fallen part with its lowest break corner at the origin.
  transformPolygons(piece, glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -(b - 0.45f), 0.0f)));
  *fallenTop = std::move(piece);
  return out;
}

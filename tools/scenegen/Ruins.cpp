/*
 * Lays out the temple ruins and writes them as OBJ files plus scene.json and particles.json. The
 * model functions take shapes from the piece builders, move them to positions relative to
 * kRuinsCenter and collect them as named objects in a Model. writeRuins pairs each Model with a
 * material, writes it and gathers the bounds of its objects as obstacles. The bowl model also
 * yields the fire positions, so it has to be built before the particles are written. Layout is
 * fixed by tables and constant seeds, and several keep-out distances repeat numbers from other
 * functions, so moving a piece means checking those too.
 */
#include "Ruins.h"

#include "Materials.h"
#include "Noise.h"
#include "Pieces.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kPlatformTop = 1.5f;
constexpr float kColumnSpacing = 4.0f;

// Position relative to the temple centre.
glm::vec3 at(float x, float y, float z) {
  // The result is in world coordinates. Anything placed with this must not have kRuinsCenter added
  // again.
  return kRuinsCenter + glm::vec3(x, y, z);
}

std::string indexed(const char* prefix, int i) {
  char buf[64];
  // Numbers are padded to two digits, so index 3 gives "Column_03". snprintf cuts off a prefix too
  // long for the buffer instead of overrunning it.
  std::snprintf(buf, sizeof buf, "%s_%02d", prefix, i);
  return buf;
}

// Broken and Stump are built the same way and differ only in the break height from the tables.
// Missing leaves just the plinth.
enum class ColumnState { Standing, Broken, Stump, Missing };

struct ColumnSlot {
  float x;
  float z;
  ColumnState state;
  // Read only for Broken and Stump; the tables hold 0 for the other states.
  float breakHeight;
};

// The peristyle: 9 columns on each long side, 4 more on the front and the back.
std::vector<ColumnSlot> columnSlots() {
  using S = ColumnState;
  // The order of this list matters: a column's number, and from it its object name and seed, is
  // its position here. Inserting or swapping slots renames and reshapes the columns after it.
  std::vector<ColumnSlot> slots;
  const S east[9] = {S::Standing, S::Standing, S::Standing, S::Broken,  S::Stump,
                     S::Broken,   S::Standing, S::Standing, S::Standing};
  const float eastBreak[9] = {0, 0, 0, 3.2f, 0.9f, 4.6f, 0, 0, 0};
  const S west[9] = {S::Standing, S::Broken,   S::Missing, S::Stump,   S::Broken,
                     S::Standing, S::Standing, S::Broken,  S::Standing};
  const float westBreak[9] = {0, 5.0f, 0, 1.1f, 2.1f, 0, 0, 3.8f, 0};
  for (int i = 0; i < 9; ++i) {
    // The long sides run from z = -16 to 16 and include the corners at x = +-10.
    float z = -16.0f + kColumnSpacing * static_cast<float>(i);
    slots.push_back({10.0f, z, east[i], eastBreak[i]});
    slots.push_back({-10.0f, z, west[i], westBreak[i]});
  }
  const S front[4] = {S::Standing, S::Standing, S::Standing, S::Broken};
  const float frontBreak[4] = {0, 0, 0, 4.0f};
  const S back[4] = {S::Standing, S::Stump, S::Standing, S::Broken};
  const float backBreak[4] = {0, 0.8f, 0, 2.8f};
  for (int i = 0; i < 4; ++i) {
    // Gives x = -6, -2, 2 and 6, one spacing short of the corner columns, so the rows join without
    // doubling a corner.
    float x = -6.0f + kColumnSpacing * static_cast<float>(i);
    slots.push_back({x, 16.0f, front[i], frontBreak[i]});
    slots.push_back({x, -16.0f, back[i], backBreak[i]});
  }
  return slots;
}

Model platformModel() {
  Model m{"platform.obj", {}};
  // Three steps of one masonry course each; the lowest sinks into the sand.
  const float halfX[3] = {13.0f, 12.3f, 11.6f};
  const float halfZ[3] = {19.0f, 18.3f, 17.6f};
  const float bottom[3] = {-0.3f, 0.5f, 1.0f};
  const float top[3] = {0.5f, 1.0f, kPlatformTop};
  // Each step starts at the height where the one below ends. For the lowest, -0.3 to 0.5 gives a
  // centre of 0.1 and a half height of 0.4.
  for (int i = 0; i < 3; ++i) {
    Polygons& p = m.add(indexed("Step", i + 1));
    float cy = 0.5f * (bottom[i] + top[i]);
    addBox(p, at(0, cy, 0), glm::vec3(halfX[i], 0.5f * (top[i] - bottom[i]), halfZ[i]),
           kMasonryTile, glm::vec3(0.0f), kNoBottom);
  }
  return m;
}

// Fills three models in one pass over the slots: whole columns, broken columns with plinths and
// drums, and the architraves. The architraves depend on the states of neighbouring slots, so they
// follow the table without further edits.
void columnModels(Model& standing, Model& broken, Model& lintels) {
  std::vector<ColumnSlot> slots = columnSlots();
  int n = 0;
  for (const ColumnSlot& s : slots) {
    ++n;
    glm::mat4 place = glm::translate(glm::mat4(1.0f), at(s.x, kPlatformTop, s.z));
    // A different seed per slot gives each broken column its own fracture.
    auto seed = static_cast<std::uint32_t>(n * 37);
    switch (s.state) {
    case ColumnState::Standing:
      appendTransformed(standing.add(indexed("Column", n)), column(0.0f, seed), place);
      break;
    case ColumnState::Broken:
    case ColumnState::Stump:
      appendTransformed(broken.add(indexed("BrokenColumn", n)), column(s.breakHeight, seed), place);
      break;
    case ColumnState::Missing: {
      Polygons plinth;
      // Same dimensions as the plinth that column() builds, so an empty slot matches its
      // neighbours.
      addBox(plinth, glm::vec3(0.0f, 0.15f, 0.0f), glm::vec3(0.9f, 0.15f, 0.9f), kSandstoneTile,
             glm::vec3(0.0f), kNoBottom);
      appendTransformed(broken.add(indexed("Plinth", n)), plinth, place);
      break;
    }
    }
  }

  // Fallen drums from the broken columns, lying on the steps and the sand.
  struct Drum {
    glm::vec3 pos;
    float yaw;
    float length;
  };
  const Drum drums[] = {{{14.6f, 0.0f, -3.0f}, 0.35f, 1.6f}, {{16.2f, 0.0f, 1.5f}, 1.2f, 1.3f},
                        {{15.0f, 0.0f, 5.8f}, -0.4f, 1.7f},  {{-15.2f, 0.0f, -12.5f}, 0.9f, 1.5f},
                        {{-17.0f, 0.0f, -9.0f}, 2.6f, 1.2f}, {{-14.8f, 0.0f, 0.8f}, -1.1f, 1.6f},
                        {{-16.5f, 0.0f, 11.0f}, 0.2f, 1.4f}, {{9.5f, 0.0f, 21.5f}, 1.4f, 1.5f},
                        {{3.0f, 0.0f, -21.5f}, 0.5f, 1.3f},  {{-6.5f, 0.0f, 10.0f}, 0.4f, 1.2f}};
  int d = 0;
  for (const Drum& drum : drums) {
    ++d;
    float radius = 0.6f;
    // Drums on the platform lie on its top, the others on the sand.
    bool onPlatform = std::fabs(drum.pos.x) < 11.0f && std::fabs(drum.pos.z) < 17.0f;
    Polygons p = columnDrum(radius, drum.length, static_cast<std::uint32_t>(500 + d));
    // Centring the drum on its own axis first makes the later turns pivot about its middle, so the
    // table position is where the middle ends up.
    transformPolygons(p,
                      glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -0.5f * drum.length, 0.0f)));
    // The quarter turn lays the drum on its side, and the last angle varies the roll among 0, 0.04
    // and 0.08 radians.
    transformPolygons(
        p, placement(glm::vec3(0.0f), drum.yaw, 0.5f * kPi, 0.04f * static_cast<float>(d % 3)));
    // The second argument is a depth to sink by, so the negative platform height raises the drum
    // onto the platform. Resting comes after the turns, because they decide which point is lowest.
    restOnGround(p, onPlatform ? -kPlatformTop : 0.12f);
    transformPolygons(
        p, glm::translate(glm::mat4(1.0f), kRuinsCenter + glm::vec3(drum.pos.x, 0.0f, drum.pos.z)));
    broken.objects.push_back({indexed("Drum", d), std::move(p)});
  }

  // Architraves over neighbouring standing columns, each reaching from centre to centre and
  // past the end of a run to the abacus edge.
  struct Span {
    float x0, z0, x1, z1;
  };
  std::vector<Span> spans;
  for (const ColumnSlot& a : slots) {
    for (const ColumnSlot& b : slots) {
      // b must be one spacing ahead of a, in +z or in +x, so each neighbouring pair gives a single
      // span and not one for each direction.
      bool next = (std::fabs(a.x - b.x) < 0.01f && std::fabs(b.z - a.z - kColumnSpacing) < 0.01f) ||
                  (std::fabs(a.z - b.z) < 0.01f && std::fabs(b.x - a.x - kColumnSpacing) < 0.01f &&
                   std::fabs(std::fabs(a.z) - 16.0f) < 0.01f);
      if (next && a.state == ColumnState::Standing && b.state == ColumnState::Standing) {
        spans.push_back({a.x, a.z, b.x, b.z});
      }
    }
  }
  int l = 0;
  // The 0.005 keeps the architrave's underside from coinciding with the tops of the abaci.
  const float y0 = kPlatformTop + kColumnHeight + 0.005f;
  const float height = 0.85f;
  for (const Span& s : spans) {
    glm::vec2 a(s.x0, s.z0);
    glm::vec2 b(s.x1, s.z1);
    glm::vec2 dir = glm::normalize(b - a);
    // Tells whether another span links p and q, in either direction. Only spans in line with this
    // one are asked for; in the present layout no corner column carries runs in both directions.
    auto continues = [&](glm::vec2 p, glm::vec2 q) {
      for (const Span& o : spans) {
        if ((glm::distance(glm::vec2(o.x0, o.z0), p) < 0.01f &&
             glm::distance(glm::vec2(o.x1, o.z1), q) < 0.01f) ||
            (glm::distance(glm::vec2(o.x1, o.z1), p) < 0.01f &&
             glm::distance(glm::vec2(o.x0, o.z0), q) < 0.01f)) {
          return true;
        }
      }
      return false;
    };
    // Where the run goes on, each block stops 0.015 short of the column centre, leaving a joint of
    // 0.03. The first east span therefore reaches from z = -16.85 to -12.015, and the next starts
    // at -11.985.
    float startExt = continues(a - dir * kColumnSpacing, a) ? -0.015f : kAbacusHalf;
    float endExt = continues(b, b + dir * kColumnSpacing) ? -0.015f : kAbacusHalf;
    glm::vec2 p0 = a - dir * startExt;
    glm::vec2 p1 = b + dir * endExt;
    glm::vec2 side(-dir.y, dir.x);
    float w = 0.75f;
    // Turns a plan point into a world corner: sgn picks the side of the span, and the y of the 2D
    // vector becomes z.
    auto c = [&](glm::vec2 p, float sgn, float y) {
      glm::vec2 q = p + side * (sgn * w);
      return at(q.x, y, q.y);
    };
    ++l;
    Polygons& poly = lintels.add(indexed("Architrave", l));
    // Corner order follows the block frame: x along the span, z = x cross y across it.
    addHexahedron(poly,
                  {c(p0, -1, y0), c(p1, -1, y0), c(p1, 1, y0), c(p0, 1, y0), c(p0, -1, y0 + height),
                   c(p1, -1, y0 + height), c(p1, 1, y0 + height), c(p0, 1, y0 + height)},
                  kSandstoneTile);
  }
  // One architrave has come down and leans on the steps.
  Polygons fallen;
  addBox(fallen, glm::vec3(0.0f), glm::vec3(2.3f, 0.42f, 0.75f), kSandstoneTile);
  // The last angle gives the block its tilt; resting it afterwards sets the height from the tilted
  // shape.
  transformPolygons(fallen, placement(at(14.5f, 0.0f, -9.5f), 1.35f, 0.0f, 0.22f));
  restOnGround(fallen, 0.15f);
  lintels.objects.push_back({"Architrave_fallen", std::move(fallen)});
}

// Builds three walls from upright segments of varying height, leaving the side towards +z open,
// and then scatters fallen blocks by rejection sampling.
Model cellaModel() {
  Model m{"cella_walls.obj", {}};
  // Wall runs of ruined height; heights are whole courses (0.5) so the texture joints line up.
  struct Run {
    glm::vec2 a, b;
    std::uint32_t seed;
  };
  const Run runs[] = {{{-6.5f, -11.0f}, {6.5f, -11.0f}, 1U},
                      {{-6.5f, -11.0f}, {-6.5f, -3.0f}, 2U},
                      {{6.5f, -11.0f}, {6.5f, -4.5f}, 3U}};
  const float half = 0.45f;
  int w = 0;
  for (const Run& run : runs) {
    Polygons& poly = m.add(indexed("Wall", ++w));
    glm::vec2 dir = glm::normalize(run.b - run.a);
    glm::vec2 side(-dir.y, dir.x);
    float length = glm::distance(run.a, run.b);
    Rng rng(run.seed * 7919U);
    // Each wall starts and ends half a thickness beyond its end points, so walls that meet fill
    // the corner.
    float s = -half;
    // The 0.01 tolerance stops rounding in s from producing a last segment of almost no width.
    while (s < length + half - 0.01f) {
      // The last segment is cut to the length that remains, so it can be narrower than 0.9.
      float seg = std::min(rng.uniform(0.9f, 2.1f), length + half - s);
      float mid = (s + 0.5f * seg) / length;
      // Noise along the wall makes neighbouring segments ruin to similar heights, with the later
      // random term adding a course or so of unevenness.
      float ruin = 0.5f + 0.5f * gradientNoise2(mid * 3.0f, 0.5f, 0, 0, run.seed);
      // With ruin 0.5 and a jitter of 0.3 this is 5.8, rounded to 6 courses, so the top is 1.5 +
      // 3.0 = 4.5. The maximum below leaves at least one course standing.
      float courses = std::round(2.0f + 7.0f * ruin + rng.uniform(-1.0f, 1.0f));
      float top = kPlatformTop + 0.5f * std::max(1.0f, courses);
      glm::vec2 p0 = run.a + dir * s;
      glm::vec2 p1 = run.a + dir * (s + seg);
      auto c = [&](glm::vec2 p, float sgn, float y) {
        glm::vec2 q = p + side * (sgn * half);
        return at(q.x, y, q.y);
      };
      float y0 = kPlatformTop;
      addHexahedron(poly,
                    {c(p0, -1, y0), c(p1, -1, y0), c(p1, 1, y0), c(p0, 1, y0), c(p0, -1, top),
                     c(p1, -1, top), c(p1, 1, top), c(p0, 1, top)},
                    kMasonryTile, glm::vec3(0.0f), kNoBottom);
      s += seg;
    }
  }
  // Blocks that fell from the walls: behind the cella on the platform, and on the sand beyond
  // the back steps. Footprints are kept apart from each other, the columns and the crate there.
  Rng rng(4242U);
  std::vector<glm::vec3> placed; // x, z, footprint radius
  int count = 0;
  // The first six accepted blocks belong to the platform and the next three to the sand. The
  // attempt limit ends the search if the space is too tight, so there may be fewer than nine.
  for (int attempt = 0; attempt < 400 && count < 9; ++attempt) {
    bool onPlatform = count < 6;
    glm::vec3 half(rng.uniform(0.5f, 0.9f), 0.25f, 0.45f);
    // Half the diagonal of the footprint, so the distance tests hold for whatever yaw is drawn.
    float r = glm::length(glm::vec2(half.x, half.z));
    float x = onPlatform ? rng.uniform(-8.0f, 8.0f) : rng.uniform(-14.0f, 14.0f);
    float z = onPlatform ? rng.uniform(-14.8f, -12.0f) : rng.uniform(-23.0f, -20.0f);
    float yaw = rng.uniform(0.0f, kPi);
    float pitch = rng.uniform(-0.15f, 0.15f);
    float roll = rng.uniform(-0.3f, 0.3f);
    // The limits follow the surroundings: the back wall's outer face is at -11.45, the back
    // plinths begin at -15.1 and the side plinths at x = +-9.1. The point (-4.6, -13) is the crate
    // from crateModel, and (3, -21.5) on the sand is a drum.
    bool ok = onPlatform ? (z + r < -11.55f && z - r > -15.05f && std::fabs(x) + r < 9.05f &&
                            glm::distance(glm::vec2(x, z), glm::vec2(-4.6f, -13.0f)) > r + 0.75f)
                         : (z + r < -19.15f &&
                            glm::distance(glm::vec2(x, z), glm::vec2(3.0f, -21.5f)) > r + 1.0f);
    for (const glm::vec3& q : placed) {
      ok = ok && glm::distance(glm::vec2(x, z), glm::vec2(q.x, q.y)) > r + q.z + 0.1f;
    }
    // A rejected candidate has already used its six random numbers. Changing a limit or the order
    // of the draws therefore shifts all later blocks.
    if (!ok) {
      continue;
    }
    placed.emplace_back(x, z, r);
    Polygons block;
    addBox(block, glm::vec3(0.0f), half, kMasonryTile);
    transformPolygons(block, placement(at(x, 0.0f, z), yaw, pitch, roll));
    restOnGround(block, onPlatform ? -kPlatformTop + 0.03f : 0.1f);
    m.objects.push_back({indexed("FallenBlock", ++count), std::move(block)});
  }
  return m;
}

Model altarModel() {
  Model m{"altar.obj", {}};
  Polygons& p = m.add("Altar");
  // The three blocks meet exactly: 0 to 0.3, 0.3 to 1.1 and 1.1 to 1.28 above the platform. The
  // top slab keeps its underside because it overhangs the body by 0.15.
  const float y = kPlatformTop;
  addBox(p, at(0, y + 0.15f, 0), glm::vec3(1.05f, 0.15f, 0.75f), kGraniteTile, glm::vec3(0.0f),
         kNoBottom);
  addBox(p, at(0, y + 0.7f, 0), glm::vec3(0.8f, 0.4f, 0.5f), kGraniteTile, glm::vec3(0.0f),
         kNoBottom);
  addBox(p, at(0, y + 1.19f, 0), glm::vec3(0.95f, 0.09f, 0.65f), kGraniteTile);
  return m;
}

Model obeliskModel() {
  Model m{"obelisks.obj", {}};
  Polygons unused;
  appendTransformed(m.add("Obelisk_west"), obelisk(10.5f, false, &unused),
                    placement(at(-9.0f, 0.0f, 31.5f), 0.08f));
  Polygons top;
  appendTransformed(m.add("Obelisk_east"), obelisk(10.5f, true, &top),
                    placement(at(9.0f, 0.0f, 31.5f), -0.05f));
  // A quarter turn less 0.06 radians lays the piece down with its axis slightly off level. The
  // heading is a separate turn about the vertical, and the piece is rested before being moved to
  // its place.
  transformPolygons(top, placement(glm::vec3(0.0f), 0.0f, 0.5f * kPi - 0.06f, 0.0f));
  transformPolygons(top, placement(glm::vec3(0.0f), 2.2f));
  restOnGround(top, 0.3f);
  transformPolygons(top, glm::translate(glm::mat4(1.0f), at(13.0f, 0.0f, 33.0f)));
  m.objects.push_back({"Obelisk_east_fallen", std::move(top)});
  return m;
}

Model archModel() {
  Model m{"gate_arch.obj", {}};
  appendTransformed(m.add("Gate"), gateArch(3.0f, 4.3f, 1.8f, 77U),
                    glm::translate(glm::mat4(1.0f), at(0.0f, 0.0f, 27.0f)));
  return m;
}

// Appends one world-space fire position to `fires` for each lit bowl; the toppled bowl adds none
// and so gets no particles.
Model bowlModel(std::vector<glm::vec3>& fires) {
  Model m{"fire_bowls.obj", {}};
  struct Bowl {
    glm::vec3 pos;
    float scale;
    bool lit;
  };
  const Bowl bowls[] = {{{-4.0f, kPlatformTop, 13.8f}, 1.25f, true},
                        {{4.0f, kPlatformTop, 13.8f}, 1.25f, true},
                        {{-5.6f, 0.0f, 29.0f}, 1.1f, true},
                        {{6.3f, 0.0f, 29.6f}, 1.1f, false}};
  int i = 0;
  for (const Bowl& b : bowls) {
    float fire = 0.0f;
    Polygons p = fireBowl(b.scale, &fire);
    ++i;
    if (b.lit) {
      appendTransformed(m.add(indexed("FireBowl", i)), std::move(p),
                        glm::translate(glm::mat4(1.0f), at(b.pos.x, b.pos.y, b.pos.z)));
      // For the first bowl the fire is 1.58 * 1.25 = 1.975 above its base, or 3.475 with the
      // platform height.
      fires.push_back(at(b.pos.x, b.pos.y + fire, b.pos.z));
    } else {
      // Knocked over: lying on its side, rim in the sand.
      transformPolygons(p, placement(glm::vec3(0.0f), 0.0f, 0.5f * kPi + 0.35f, 0.0f));
      transformPolygons(p, placement(glm::vec3(0.0f), 2.4f));
      restOnGround(p, 0.1f);
      transformPolygons(p, glm::translate(glm::mat4(1.0f), at(b.pos.x, 0.0f, b.pos.z)));
      m.objects.push_back({indexed("FireBowl", i), std::move(p)});
    }
  }
  return m;
}

Model crateModel() {
  Model m{"crates.obj", {}};
  struct Placed {
    glm::vec3 pos;
    float size;
    float yaw;
  };
  const Placed crates[] = {
      {{15.0f, 0.0f, 19.0f}, 1.1f, 0.2f},         {{16.35f, 0.0f, 19.7f}, 1.0f, -0.15f},
      {{15.05f, 1.02f, 19.0f}, 0.9f, 0.55f},      {{14.3f, 0.0f, 20.9f}, 1.2f, 0.6f},
      {{-16.0f, 0.0f, -6.0f}, 1.0f, 0.3f},        {{-15.9f, 0.0f, -4.6f}, 0.8f, -0.4f},
      {{-4.6f, kPlatformTop, -13.0f}, 0.9f, 0.1f}};
  int i = 0;
  for (const Placed& c : crates) {
    // Crates on the sand sink by 0.08, while raised ones float by 0.002 to avoid coinciding faces.
    // The crate of size 1.1 thus ends at 1.02, which is the height given for the one stacked on
    // it.
    float sink = c.pos.y > 0.0f ? -0.002f : 0.08f;
    appendTransformed(m.add(indexed("Crate", ++i)), crate(c.size),
                      placement(at(c.pos.x, c.pos.y - sink, c.pos.z), c.yaw));
  }
  return m;
}

// p holds x and z relative to the temple centre. The radius is added to every limit, so the whole
// rock stays clear and not just its middle.
bool clearOfLayout(glm::vec2 p, float radius) {
  // Platform with a margin, the gate passage, obelisks, crates and bowls.
  if (std::fabs(p.x) < 13.8f + radius && std::fabs(p.y) < 19.8f + radius) {
    return false;
  }
  // These circles repeat positions set in the arch, obelisk, crate and bowl functions and have to
  // be moved along with them. Both arrays are read with the same index, so they need the same
  // number of entries.
  const glm::vec2 keepOut[] = {{0, 27},        {-9, 31.5f},    {9, 31.5f},
                               {16.2f, 30.6f}, {15.2f, 19.8f}, {-16, -5.3f},
                               {-5.6f, 29.0f}, {6.3f, 29.6f},  {0, 40}};
  const float keepRadius[] = {5.5f, 2.5f, 2.5f, 6.5f, 2.6f, 2.0f, 1.5f, 2.0f, 5.0f};
  for (std::size_t i = 0; i < std::size(keepOut); ++i) {
    if (glm::distance(p, keepOut[i]) < keepRadius[i] + radius) {
      return false;
    }
  }
  return true;
}

Model rockModel() {
  Model m{"rocks.obj", {}};
  Rng rng(90210U);
  std::vector<glm::vec3> placed; // x, z, radius
  int count = 0;
  int attempts = 0;
  // Stops at 30 rocks or 2000 attempts, whichever comes first, so a crowded layout ends with fewer
  // rocks instead of looping forever.
  while (count < 30 && attempts < 2000) {
    ++attempts;
    // Boulders go first, while there is most room. The flag depends on accepted rocks, so the
    // search stays with boulders until five are placed.
    bool boulder = count < 5;
    float angle = rng.uniform(0.0f, 2.0f * kPi);
    float dist = boulder ? rng.uniform(38.0f, 56.0f) : rng.uniform(16.0f, 50.0f);
    // About 70 percent of the smaller stones measure 0.3 to 0.9 and the rest 1.0 to 1.8.
    float size = boulder ? rng.uniform(2.0f, 3.6f)
                         : (rng.uniform(0.0f, 1.0f) < 0.7f ? rng.uniform(0.3f, 0.9f)
                                                           : rng.uniform(1.0f, 1.8f));
    glm::vec2 p(dist * std::sin(angle), dist * std::cos(angle));
    bool ok = clearOfLayout(p, size);
    for (const glm::vec3& q : placed) {
      // Leaves a gap of 1.0 on top of both nominal sizes; q.z holds the other rock's size.
      ok = ok && glm::distance(p, glm::vec2(q.x, q.y)) > size + q.z + 1.0f;
    }
    if (!ok) {
      continue;
    }
    placed.emplace_back(p.x, p.y, size);
    glm::vec3 radii(size * rng.uniform(0.9f, 1.2f), size * rng.uniform(0.5f, 0.75f),
                    size * rng.uniform(0.7f, 1.0f));
    Polygons& poly = m.add(indexed("Rock", ++count));
    // The centre lies only a tenth of the vertical radius above the ground, so nearly half of the
    // rock is buried. Larger rocks get a higher detail value.
    addRock(poly, at(p.x, 0.1f * radii.y, p.y), radii, rng.uniform(0.0f, 2.0f * kPi),
            static_cast<std::uint32_t>(1000 + count), kRockTile, size > 1.5f ? 3 : 2);
  }
  return m;
}

// Rounded so the files read as hand-written numbers rather than float noise.
double num(float v) {
  // The value is widened first because a float cannot hold most four-digit decimals: 0.55f would
  // be printed as 0.550000011920929, but comes out here as 0.55.
  return std::round(static_cast<double>(v) * 1e4) / 1e4;
}

void writeJson(const std::string& path, const nlohmann::json& j) {
  // Binary mode keeps line ends the same on every platform. Opening does not create directories,
  // so the target must exist.
  std::ofstream file(path, std::ios::binary);
  if (!file) {
    throw std::runtime_error("Failed to open for writing: " + path);
  }
  file << j.dump(2) << '\n';
}

} // namespace

// `exportDir` is joined to the file names as it stands and therefore has to end with a path
// separator.
RuinsSummary writeRuins(const std::string& exportDir) {
  RuinsSummary summary;
  Model columns{"columns.obj", {}};
  Model broken{"broken_columns.obj", {}};
  Model lintels{"lintels.obj", {}};
  // Has to run before the three models are moved into the entries below.
  columnModels(columns, broken, lintels);

  struct Entry {
    Model model;
    std::string material;
  };
  // The order here is also the order of the entries in scene.json.
  std::vector<Entry> entries;
  entries.push_back({platformModel(), "masonry"});
  entries.push_back({std::move(columns), "sandstone"});
  entries.push_back({std::move(broken), "sandstone"});
  entries.push_back({std::move(lintels), "sandstone"});
  entries.push_back({cellaModel(), "masonry"});
  entries.push_back({altarModel(), "granite"});
  entries.push_back({archModel(), "sandstone"});
  entries.push_back({obeliskModel(), "granite"});
  entries.push_back({bowlModel(summary.fires), "bronze"});
  entries.push_back({rockModel(), "rock"});
  entries.push_back({crateModel(), "wood"});

  // An explicit array makes an empty list come out as [] and not as null.
  nlohmann::json scene = nlohmann::json::array();
  for (const Entry& e : entries) {
    ObjStats stats = writeObj(exportDir + e.model.fileName, e.model);
    std::cout << "  " << e.model.fileName << ": " << e.model.objects.size() << " objects, "
              << stats.vertices << " v, " << stats.faces << " faces (" << stats.quads << " quads, "
              << stats.triangles << " triangles)";
    if (stats.nudgedNormals > 0) {
      std::cout << ", " << stats.nudgedNormals << " normals tipped off (0,1,1)";
    }
    std::cout << '\n';
    MaterialFiles files = materialFiles(e.material);
    // The JSON library turns a braced list of pairs that start with a string into an object, and
    // the three texture names into an array.
    scene.push_back({{"obj_file", e.model.fileName},
                     {"textures", {files.albedo, files.roughness, files.normal}}});
    for (const MeshObject& o : e.model.objects) {
      // One box per object, not per file, so the gaps between columns stay free.
      summary.obstacles.push_back(o.bounds());
    }
  }
  writeJson(exportDir + "scene.json", scene);
  summary.models = static_cast<int>(entries.size());

  // The loader reads a translation (x, y, z) of this file as (x, z, -y): the file is z-up.
  const glm::vec3 fireColors[] = {{1.0f, 0.55f, 0.18f}, {1.0f, 0.62f, 0.22f}, {1.0f, 0.48f, 0.14f}};
  nlohmann::json particles = nlohmann::json::array();
  for (std::size_t i = 0; i < summary.fires.size(); ++i) {
    const glm::vec3& f = summary.fires[i];
    // The colours repeat in turn if there are more fires than colours.
    const glm::vec3& c = fireColors[i % std::size(fireColors)];
    // The translation fills elements 12 to 14. A fire at (1, 2, 3) is written as (1, -3, 2), which
    // the loader's rule turns back into (1, 2, 3).
    particles.push_back(
        {{"transform", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, num(f.x), num(-f.z), num(f.y), 1}},
         {"baseColor", {num(c.r), num(c.g), num(c.b)}}});
  }
  writeJson(exportDir + "particles.json", particles);
  return summary;
}

#include "RuinsField.h"

#include "CameraPath.h"
#include "Materials.h"
#include "Noise.h"
#include "Pieces.h"
#include "Ruins.h"
#include "shared_constants.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <unordered_map>

#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

namespace {

constexpr float kPi = 3.14159265f;
// Around the columns of the light pieces: enough for a round silhouette at the distances they
// are seen from, a tenth of the temple's fluted ones.
constexpr int kSegments = 16;

Polygons standingColumn() {
  Polygons out;
  addBox(out, glm::vec3(0.0f, 0.15f, 0.0f), glm::vec3(0.9f, 0.15f, 0.9f), kSandstoneTile,
         glm::vec3(0.0f), kNoBottom);
  const float capital = kColumnHeight - 0.24f; // under the abacus
  const std::vector<glm::vec2> profile = {
      {0.82f, 0.30f},           {0.84f, 0.42f},           {0.70f, 0.53f},
      {0.64f, 0.60f},           {0.61f, 3.40f},           {0.56f, capital - 0.35f},
      {0.60f, capital - 0.25f}, {0.78f, capital - 0.06f}, {0.80f, capital}};
  addLathe(out, profile, kSegments, kSandstoneTile);
  addBox(out, glm::vec3(0.0f, kColumnHeight - 0.12f, 0.0f),
         glm::vec3(kAbacusHalf, 0.12f, kAbacusHalf), kSandstoneTile);
  return out;
}

// A shaft ending in a rough fracture at about `top`.
Polygons brokenColumn(float top, std::uint32_t seed) {
  Polygons out;
  addBox(out, glm::vec3(0.0f, 0.15f, 0.0f), glm::vec3(0.9f, 0.15f, 0.9f), kSandstoneTile,
         glm::vec3(0.0f), kNoBottom);
  const float radius = 0.61f;
  const std::vector<glm::vec2> profile = {
      {0.82f, 0.30f}, {0.84f, 0.42f},       {0.70f, 0.53f},        {0.64f, 0.60f},
      {0.62f, 1.6f},  {radius, top - 0.6f}, {radius * 0.995f, top}};
  auto deform = [=](float angle, glm::vec3 p) {
    if (p.y > top - 1e-4f) {
      p.y += breakRim(angle, seed, 1.0f);
    }
    return p;
  };
  addLathe(out, profile, kSegments, kSandstoneTile, 35.0f, deform);
  std::vector<glm::vec3> rim;
  for (int i = 0; i <= kSegments; ++i) {
    float angle = 2.0f * kPi * static_cast<float>(i % kSegments) / kSegments;
    rim.push_back(deform(angle, glm::vec3(radius * 0.995f * std::sin(angle), top,
                                          radius * 0.995f * std::cos(angle))));
  }
  addFractureCap(out, rim, top + 0.05f, seed, kSandstoneTile, 3);
  return out;
}

// A drum lying on the sand, its axis along x.
Polygons fallenDrum(float length, std::uint32_t seed) {
  Polygons out;
  const float radius = 0.6f;
  addLathe(out, {{0.0f, 0.0f}, {radius, 0.0f}, {radius * 0.99f, length}}, kSegments,
           kSandstoneTile);
  std::vector<glm::vec3> rim;
  for (int i = 0; i <= kSegments; ++i) {
    float angle = 2.0f * kPi * static_cast<float>(i % kSegments) / kSegments;
    rim.emplace_back(radius * 0.99f * std::sin(angle), length, radius * 0.99f * std::cos(angle));
  }
  addFractureCap(out, rim, length + 0.04f, seed, kSandstoneTile, 3);
  transformPolygons(out, glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, -0.5f * length, 0.0f)));
  transformPolygons(out, placement(glm::vec3(0.0f), 0.0f, 0.0f, 0.5f * kPi));
  restOnGround(out, 0.12f);
  return out;
}

// Three cut blocks that came down together, one on another.
Polygons blockPile() {
  struct Block {
    glm::vec3 at;
    glm::vec3 half;
    float yaw;
    float roll;
  };
  const Block blocks[] = {{{-0.4f, 0.18f, 0.1f}, {0.8f, 0.25f, 0.45f}, 0.2f, 0.0f},
                          {{0.95f, 0.16f, -0.55f}, {0.6f, 0.25f, 0.42f}, -0.5f, 0.12f},
                          {{-0.3f, 0.66f, 0.12f}, {0.55f, 0.24f, 0.4f}, 0.65f, 0.04f}};
  Polygons out;
  for (const Block& b : blocks) {
    Polygons box;
    addBox(box, glm::vec3(0.0f), b.half, kMasonryTile);
    transformPolygons(box, placement(b.at, b.yaw, 0.0f, b.roll));
    out.insert(out.end(), box.begin(), box.end());
  }
  return out;
}

// A run of wall of ruined height, whole courses of 0.5, along x.
Polygons wallStretch(std::uint32_t seed) {
  Polygons out;
  const float half = 0.45f;
  const float length = 4.2f;
  Rng rng(seed);
  float s = -0.5f * length;
  while (s < 0.5f * length - 0.01f) {
    float seg = std::min(rng.uniform(0.9f, 1.6f), 0.5f * length - s);
    float top = 0.5f * std::round(rng.uniform(2.0f, 6.0f));
    float y0 = -0.2f; // into the sand
    auto c = [&](float x, float z, float y) { return glm::vec3(x, y, z); };
    addHexahedron(out,
                  {c(s, -half, y0), c(s + seg, -half, y0), c(s + seg, half, y0), c(s, half, y0),
                   c(s, -half, top), c(s + seg, -half, top), c(s + seg, half, top),
                   c(s, half, top)},
                  kMasonryTile, glm::vec3(0.0f), kNoBottom);
    s += seg;
  }
  Polygons fallen;
  addBox(fallen, glm::vec3(0.0f), glm::vec3(0.55f, 0.25f, 0.42f), kMasonryTile);
  transformPolygons(fallen, placement(glm::vec3(0.8f, 0.17f, 1.25f), 0.4f, 0.08f, 0.0f));
  out.insert(out.end(), fallen.begin(), fallen.end());
  return out;
}

// An architrave that came down and lies on the sand.
Polygons fallenArchitrave() {
  Polygons out;
  addBox(out, glm::vec3(0.0f), glm::vec3(2.0f, 0.42f, 0.75f), kSandstoneTile);
  transformPolygons(out, placement(glm::vec3(0.0f), 0.0f, 0.05f, 0.1f));
  restOnGround(out, 0.15f);
  return out;
}

Polygons boulder() {
  Polygons out;
  glm::vec3 radii(1.3f, 0.8f, 1.0f);
  addRock(out, glm::vec3(0.0f, 0.1f * radii.y, 0.0f), radii, 0.0f, 3001U, kRockTile, 2);
  return out;
}

struct Piece {
  std::string name;
  std::string material;
  Polygons polygons;
  float weight;   // share of the objects
  float minScale; // each copy's scale lies in [minScale, maxScale]
  float maxScale;
  // Of the model: the largest distance of a point from its axis (the footprint), and its
  // bounding sphere.
  float footprint = 0.0f;
  glm::vec3 centre{0.0f};
  float radius = 0.0f;
  int triangles = 0;
};

std::vector<Piece> pieces() {
  std::vector<Piece> list = {
      {"column", "sandstone", standingColumn(), 0.12f, 0.9f, 1.1f},
      {"broken_column", "sandstone", brokenColumn(2.6f, 41U), 0.18f, 0.85f, 1.15f},
      {"drum", "sandstone", fallenDrum(1.5f, 43U), 0.14f, 0.85f, 1.15f},
      {"architrave", "sandstone", fallenArchitrave(), 0.08f, 0.9f, 1.1f},
      {"blocks", "masonry", blockPile(), 0.18f, 0.85f, 1.15f},
      {"wall", "masonry", wallStretch(47U), 0.1f, 0.9f, 1.1f},
      {"rock", "rock", boulder(), 0.2f, 0.6f, 1.5f}};
  for (Piece& p : list) {
    Bounds b;
    for (const Polygon& poly : p.polygons) {
      p.triangles += static_cast<int>(poly.size()) - 2;
      for (const Corner& c : poly) {
        b.add(c.position);
        p.footprint = std::max(p.footprint, glm::length(glm::vec2(c.position.x, c.position.z)));
      }
    }
    p.centre = 0.5f * (b.min + b.max);
    p.radius = 0.5f * glm::length(b.max - b.min);
  }
  return list;
}

struct Placed {
  int piece;
  glm::vec3 position;
  float yawDegrees;
  float scale;
};

// Placed objects by cell of the ground, for keeping them apart.
class Spacing {
public:
  explicit Spacing(float cellSize) : cell(cellSize) {}

  bool clear(glm::vec2 p, float radius, float largest) const {
    const int reach = static_cast<int>(std::ceil((radius + largest) / cell));
    const glm::ivec2 c = cellOf(p);
    for (int dz = -reach; dz <= reach; ++dz) {
      for (int dx = -reach; dx <= reach; ++dx) {
        auto it = cells.find(key(c + glm::ivec2(dx, dz)));
        if (it == cells.end()) {
          continue;
        }
        for (const glm::vec3& q : it->second) {
          if (glm::distance(p, glm::vec2(q.x, q.y)) < radius + q.z) {
            return false;
          }
        }
      }
    }
    return true;
  }

  void add(glm::vec2 p, float radius) { cells[key(cellOf(p))].emplace_back(p.x, p.y, radius); }

private:
  glm::ivec2 cellOf(glm::vec2 p) const {
    return glm::ivec2(static_cast<int>(std::floor(p.x / cell)),
                      static_cast<int>(std::floor(p.y / cell)));
  }
  static std::int64_t key(glm::ivec2 c) {
    return (static_cast<std::int64_t>(c.x) << 32) ^ static_cast<std::uint32_t>(c.y);
  }

  float cell;
  std::unordered_map<std::int64_t, std::vector<glm::vec3>> cells; // x, z, radius
};

// The planes of the view volume of a view-projection matrix (clip z from 0 to w), pointing in.
std::array<glm::vec4, 6> viewPlanes(const glm::mat4& m) {
  glm::vec4 row[4];
  for (int i = 0; i < 4; ++i) {
    row[i] = glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]);
  }
  std::array<glm::vec4, 6> planes = {row[3] + row[0], row[3] - row[0], row[3] + row[1],
                                     row[3] - row[1], row[2],          row[3] - row[2]};
  for (glm::vec4& p : planes) {
    p /= glm::length(glm::vec3(p));
  }
  return planes;
}

bool sphereInView(const std::array<glm::vec4, 6>& planes, glm::vec3 centre, float radius) {
  for (const glm::vec4& p : planes) {
    if (glm::dot(glm::vec3(p), centre) + p.w < -radius) {
      return false;
    }
  }
  return true;
}

double num(float v) {
  return std::round(static_cast<double>(v) * 1e3) / 1e3;
}

} // namespace

std::vector<std::string> ruinsFieldMaterials() {
  return {"sandstone", "masonry", "rock"};
}

RuinsFieldSummary writeRuinsField(const std::string& sceneDir, int count,
                                  const SandTerrain& terrain) {
  const std::string exportDir = sceneDir + "/export/";
  std::filesystem::create_directories(exportDir + "pieces");
  const std::vector<Piece> list = pieces();
  RuinsFieldSummary summary;
  float largest = 0.0f;
  float totalWeight = 0.0f;
  for (const Piece& p : list) {
    Model model{"pieces/" + p.name + ".obj", {{p.name, p.polygons}}};
    writeObj(exportDir + model.fileName, model);
    summary.pieces.push_back({model.fileName, p.triangles, 0});
    largest = std::max(largest, p.footprint * p.maxScale);
    totalWeight += p.weight;
  }

  // Nothing stands within a few units of the flight, seen from above.
  const CameraFlight flight = planCameraFlight(terrain);
  Spacing flightCorridor(16.0f);
  for (int frame = 0; frame < flight.frames(); ++frame) {
    glm::vec3 p = flight.positionAt(frame);
    flightCorridor.add(glm::vec2(p.x, p.z), 4.0f);
  }

  // A third of the objects near the flight, a tenth around the ruins' centre, which the camera
  // circles looking inward, the rest over a wide stretch of the dunes, mostly out of view.
  const glm::vec2 centre(kRuinsCenter.x, kRuinsCenter.z);
  const glm::vec2 wideCentre = centre + glm::vec2(0.0f, 100.0f);
  const float wideRadius = 1500.0f;
  const float limit = 0.5f * kTerrainSize - 100.0f;
  Rng rng(20240611U);
  Spacing spacing(4.0f);
  std::vector<Placed> placed;
  const int attempts = 50 * count + 1000;
  for (int attempt = 0; attempt < attempts && static_cast<int>(placed.size()) < count; ++attempt) {
    float where = rng.uniform(0.0f, 1.0f);
    glm::vec2 p;
    if (where < 0.35f) {
      glm::vec3 eye = flight.positionAt(rng.range(0, flight.frames() - 1));
      float angle = rng.uniform(0.0f, 2.0f * kPi);
      float t = rng.uniform(0.0f, 1.0f);
      float distance = 5.0f + 90.0f * t * t;
      p = glm::vec2(eye.x, eye.z) + distance * glm::vec2(std::sin(angle), std::cos(angle));
    } else if (where < 0.45f) {
      float angle = rng.uniform(0.0f, 2.0f * kPi);
      float distance = 60.0f * std::sqrt(rng.uniform(0.0f, 1.0f));
      p = centre + distance * glm::vec2(std::sin(angle), std::cos(angle));
    } else {
      float angle = rng.uniform(0.0f, 2.0f * kPi);
      float distance = wideRadius * std::sqrt(rng.uniform(0.0f, 1.0f));
      p = wideCentre + distance * glm::vec2(std::sin(angle), std::cos(angle));
    }
    float pick = rng.uniform(0.0f, totalWeight);
    int kind = 0;
    while (kind + 1 < static_cast<int>(list.size()) && pick >= list[kind].weight) {
      pick -= list[kind].weight;
      ++kind;
    }
    const Piece& piece = list[kind];
    float scale = std::round(rng.uniform(piece.minScale, piece.maxScale) * 100.0f) / 100.0f;
    float yaw = std::round(rng.uniform(0.0f, 3600.0f)) / 10.0f;
    p = glm::round(p * 1000.0f) / 1000.0f; // as written
    float footprint = piece.footprint * scale;
    if (std::fabs(p.x) > limit || std::fabs(p.y) > limit ||
        !flightCorridor.clear(p, footprint, 4.0f) || !spacing.clear(p, footprint + 0.3f, largest)) {
      continue;
    }
    // The base lies at the lowest sand under the footprint, so no side floats; steep slip
    // faces, where it would sink deep on the upper side, are left bare.
    float ground = terrain.height(p.x, p.y);
    float lowest = ground;
    for (int k = 0; k < 8; ++k) {
      float a = 2.0f * kPi * static_cast<float>(k) / 8.0f;
      lowest = std::min(
          lowest, terrain.height(p.x + footprint * std::sin(a), p.y + footprint * std::cos(a)));
    }
    if (ground - lowest > 1.5f) {
      continue;
    }
    float y = std::round((lowest - 0.05f) * 1000.0f) / 1000.0f;
    spacing.add(p, footprint);
    placed.push_back({kind, glm::vec3(p.x, y, p.y), yaw, scale});
  }
  if (static_cast<int>(placed.size()) < count) {
    throw std::runtime_error("Room for only " + std::to_string(placed.size()) + " of " +
                             std::to_string(count) + " objects in the ruins field");
  }

  // One object a line.
  std::ofstream file(exportDir + "scene.json", std::ios::binary);
  if (!file) {
    throw std::runtime_error("Failed to open for writing: " + exportDir + "scene.json");
  }
  file << "[\n";
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const Placed& o = placed[i];
    const Piece& piece = list[o.piece];
    MaterialFiles textures = materialFiles(piece.material);
    nlohmann::ordered_json entry = {
        {"obj_file", "pieces/" + piece.name + ".obj"},
        {"textures", {textures.albedo, textures.roughness, textures.normal}},
        {"position", {num(o.position.x), num(o.position.y), num(o.position.z)}},
        {"rotation", {0, num(o.yawDegrees), 0}},
        {"scale", num(o.scale)}};
    file << "  " << entry.dump() << (i + 1 < placed.size() ? ",\n" : "\n");
    ++summary.pieces[static_cast<std::size_t>(o.piece)].copies;
  }
  file << "]\n";
  if (!file) {
    throw std::runtime_error("Failed to write: " + exportDir + "scene.json");
  }
  summary.objects = static_cast<int>(placed.size());

  // How many are in view as the camera flies, by their bounding spheres, every sixth frame.
  std::vector<glm::vec4> spheres;
  for (const Placed& o : placed) {
    const Piece& piece = list[o.piece];
    glm::mat4 model = glm::translate(glm::mat4(1.0f), o.position) *
                      glm::rotate(glm::mat4(1.0f), glm::radians(o.yawDegrees), glm::vec3(0, 1, 0)) *
                      glm::scale(glm::mat4(1.0f), glm::vec3(o.scale));
    spheres.emplace_back(glm::vec3(model * glm::vec4(piece.centre, 1.0f)), piece.radius * o.scale);
  }
  std::vector<int> inView;
  for (int frame = 0; frame < flight.frames(); frame += 6) {
    std::array<glm::vec4, 6> planes = viewPlanes(flight.viewProjectionAt(frame));
    int n = 0;
    for (const glm::vec4& s : spheres) {
      n += sphereInView(planes, glm::vec3(s), s.w) ? 1 : 0;
    }
    inView.push_back(n);
  }
  std::sort(inView.begin(), inView.end());
  summary.fewestInView = inView.front();
  summary.medianInView = inView[inView.size() / 2];
  summary.mostInView = inView.back();
  return summary;
}

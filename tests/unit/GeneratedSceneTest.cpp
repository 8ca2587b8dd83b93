// The scene data that the build generates into the stage directory, read back with the
// program's own readers.
#include "scene/Bounds.h"
#include "scene/CameraAnimation.h"
#include "scene/ObjLoader.h"
#include "scene/SceneDescription.h"

#include "terrain_height.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stb_image.h>

namespace {

const std::string kStage = SOLVENNE_STAGE_DIR;
const std::string kExport = kStage + "/main_scene/export/";
// Midpoint of the point lights' orbit; the ruins stand around it.
const glm::vec2 kRuinsXZ(-12.0f, -76.0f);
constexpr float kPi = 3.14159265f;

struct ImageSize {
  int width = 0;
  int height = 0;
};

ImageSize imageSize(const std::string& path) {
  int width = 0;
  int height = 0;
  int channels = 0;
  if (stbi_info(path.c_str(), &width, &height, &channels) == 0) {
    return {};
  }
  return {width, height};
}

// World height from the height map by the shared convention, bilinear between texel centres
// as the sampler filters it.
class HeightMap {
public:
  explicit HeightMap(const std::string& path) {
    int channels = 0;
    stbi_uc* texels = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (texels != nullptr) {
      red.resize(static_cast<std::size_t>(width) * height);
      for (std::size_t i = 0; i < red.size(); ++i) {
        red[i] = static_cast<float>(texels[4 * i]) / 255.0f;
      }
      stbi_image_free(texels);
    }
  }

  bool loaded() const { return !red.empty(); }

  float at(float x, float z) const {
    float fx = (x / kTerrainSize + 0.5f) * width - 0.5f;
    float fz = (z / kTerrainSize + 0.5f) * height - 0.5f;
    int x0 = static_cast<int>(std::floor(fx));
    int z0 = static_cast<int>(std::floor(fz));
    float tx = fx - x0;
    float tz = fz - z0;
    float a = glm::mix(texel(x0, z0), texel(x0 + 1, z0), tx);
    float b = glm::mix(texel(x0, z0 + 1), texel(x0 + 1, z0 + 1), tx);
    return glm::mix(a, b, tz) * static_cast<float>(TERRAIN_HEIGHT_SCALE) +
           static_cast<float>(TERRAIN_HEIGHT_OFFSET);
  }

private:
  float texel(int column, int row) const {
    column = glm::clamp(column, 0, width - 1);
    row = glm::clamp(row, 0, height - 1);
    return red[static_cast<std::size_t>(row) * width + column];
  }

  int width = 0;
  int height = 0;
  std::vector<float> red;
};

TEST(GeneratedScene, EveryModelLoadsWithUnitNormalsAndATangentFrame) {
  const std::vector<SceneEntry> entries = readSceneFile(kExport);
  ASSERT_GE(entries.size(), 8u);
  for (const SceneEntry& entry : entries) {
    SCOPED_TRACE(entry.objFile);
    const MeshData mesh = loadObjMesh(entry.objFile);
    ASSERT_GE(mesh.indices.size(), 3u);
    EXPECT_EQ(mesh.indices.size() % 3, 0u);
    int bad = 0;
    for (const Vertex& v : mesh.vertices) {
      // A normal along (0, 1, 1) would leave the loader's tangent undefined (NaN).
      bool unit = std::fabs(glm::length(v.normal) - 1.0f) < 1e-4f;
      bool frame = std::fabs(glm::length(v.tangent) - 1.0f) < 1e-3f &&
                   std::fabs(glm::length(v.bitangent) - 1.0f) < 1e-3f;
      bad += unit && frame ? 0 : 1;
    }
    EXPECT_EQ(bad, 0);
  }
}

TEST(GeneratedScene, MaterialTexturesDecodeAsSquareMaps) {
  std::set<std::string> paths;
  for (const SceneEntry& entry : readSceneFile(kExport)) {
    paths.insert(entry.albedoPath);
    paths.insert(entry.normalPath);
  }
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    ImageSize size = imageSize(path);
    EXPECT_TRUE(size.width == 512 || size.width == 1024);
    EXPECT_EQ(size.height, size.width);
  }
}

TEST(GeneratedScene, SkyAndSandImagesDecodeAtTheirSizes) {
  struct Expected {
    std::string file;
    int size;
  };
  const std::vector<Expected> images = {
      {"textures/skybox/nx.png", 512},         {"textures/skybox/px.png", 512},
      {"textures/skybox/ny.png", 512},         {"textures/skybox/py.png", 512},
      {"textures/skybox/nz.png", 512},         {"textures/skybox/pz.png", 512},
      {"textures/sand/sand_height.png", 1024}, {"textures/sand/sand_normal_map.png", 2048},
      {"textures/sand/sand_albedo.jpg", 1024}, {"textures/sand/sand_normal.jpg", 1024}};
  for (const Expected& image : images) {
    SCOPED_TRACE(image.file);
    ImageSize size = imageSize(kStage + "/" + image.file);
    EXPECT_EQ(size.width, image.size);
    EXPECT_EQ(size.height, image.size);
  }
}

// The terrain shader reads the normal map with one bilinear tap at the height map's
// coordinates, so the normal map must lie on the same ground: at every one of its texels the
// normal follows the slope of the height map there, with x and z the right way round.
TEST(GeneratedScene, NormalMapFollowsTheSlopesOfTheHeightMap) {
  HeightMap heights(kStage + "/textures/sand/sand_height.png");
  ASSERT_TRUE(heights.loaded());
  int width = 0;
  int height = 0;
  int channels = 0;
  stbi_uc* texels = stbi_load((kStage + "/textures/sand/sand_normal_map.png").c_str(), &width,
                              &height, &channels, 4);
  ASSERT_NE(texels, nullptr);
  std::vector<float> angles;
  const float reach = 4.0f; // world units on each side for the height map's slope
  for (int row = 0; row < height; row += 37) {
    for (int column = 0; column < width; column += 41) {
      const stbi_uc* t = texels + 4 * (static_cast<std::size_t>(row) * width + column);
      glm::vec3 stored = glm::normalize(glm::vec3(t[0], t[1], t[2]) / 255.0f * 2.0f - 1.0f);
      float x = ((static_cast<float>(column) + 0.5f) / static_cast<float>(width) - 0.5f) *
                static_cast<float>(kTerrainSize);
      float z = ((static_cast<float>(row) + 0.5f) / static_cast<float>(height) - 0.5f) *
                static_cast<float>(kTerrainSize);
      // Away from the edges, where the height map's clamped lookup differs from the map's wrap.
      if (std::fabs(x) > 2000.0f || std::fabs(z) > 2000.0f) {
        continue;
      }
      float dhdx = (heights.at(x + reach, z) - heights.at(x - reach, z)) / (2.0f * reach);
      float dhdz = (heights.at(x, z + reach) - heights.at(x, z - reach)) / (2.0f * reach);
      glm::vec3 expected = glm::normalize(glm::vec3(-dhdx, 1.0f, -dhdz));
      angles.push_back(std::acos(glm::clamp(glm::dot(stored, expected), -1.0f, 1.0f)) * 180.0f /
                       kPi);
    }
  }
  stbi_image_free(texels);
  ASSERT_GT(angles.size(), 2000u);
  std::sort(angles.begin(), angles.end());
  float median = angles[angles.size() / 2];
  float p99 = angles[angles.size() * 99 / 100];
  EXPECT_LT(median, 1.0f) << "99th percentile " << p99 << " degrees";
  EXPECT_LT(p99, 3.0f) << "median " << median << " degrees";
}

TEST(GeneratedScene, RuinsStandOnFlatSandAtHeightZero) {
  HeightMap heights(kStage + "/textures/sand/sand_height.png");
  ASSERT_TRUE(heights.loaded());
  for (float radius : {0.0f, 20.0f, 40.0f, 55.0f}) {
    for (int k = 0; k < 8; ++k) {
      float angle = 2.0f * kPi * static_cast<float>(k) / 8.0f;
      glm::vec2 p = kRuinsXZ + radius * glm::vec2(std::cos(angle), std::sin(angle));
      EXPECT_NEAR(heights.at(p.x, p.y), 0.0f, 1e-3f) << "at " << p.x << ", " << p.y;
    }
  }
}

TEST(GeneratedScene, ParticleEmittersBurnNearTheRuins) {
  const ParticleDescription particles = readParticleFile(kExport);
  ASSERT_GE(particles.transforms.size(), 2u);
  ASSERT_LE(particles.transforms.size(), 4u);
  ASSERT_EQ(particles.colours.size(), particles.transforms.size());
  for (std::size_t i = 0; i < particles.transforms.size(); ++i) {
    SCOPED_TRACE(i);
    const glm::mat4& m = particles.transforms[i];
    EXPECT_EQ(glm::mat3(m), glm::mat3(1.0f));
    glm::vec3 position(m[3]);
    EXPECT_LT(glm::distance(glm::vec2(position.x, position.z), kRuinsXZ), 45.0f);
    EXPECT_GT(position.y, 0.5f);
    EXPECT_LT(position.y, 6.0f);
    const glm::vec4& c = particles.colours[i];
    EXPECT_TRUE(c.r >= c.g && c.g >= c.b && c.r > 0.5f) << "not a warm colour";
  }
}

TEST(GeneratedScene, CameraPathLoopsSmoothlyAboveTheSand) {
  CameraAnimation animation;
  ASSERT_TRUE(animation.load(kStage + "/main_scene/camera.json"));
  ASSERT_GE(animation.keyframes.size(), 2u);
  EXPECT_GT(animation.fovY, 0.2f);
  EXPECT_LT(animation.fovY, 2.0f);
  EXPECT_GT(animation.nearPlane, 0.0f);
  EXPECT_GT(animation.farPlane, 3000.0f);

  const std::vector<CameraKeyframe>& keys = animation.keyframes;
  const float seconds = static_cast<float>(keys.back().frame - keys.front().frame) / 30.0f;
  EXPECT_GE(seconds, 20.0f);
  EXPECT_LE(seconds, 40.0f);
  for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_GT(keys[i + 1].frame, keys[i].frame);
    EXPECT_LE(keys[i + 1].frame - keys[i].frame, 90);
    // Angles interpolate linearly: a neighbour pair never differs by half a turn.
    glm::vec3 turn = glm::abs(keys[i + 1].rotationEuler - keys[i].rotationEuler);
    EXPECT_LT(std::max(turn.x, std::max(turn.y, turn.z)), kPi);
  }
  // The loop closes on its first pose, so wrapping the clock shows no jump.
  EXPECT_EQ(keys.back().location, keys.front().location);
  EXPECT_EQ(keys.back().rotationEuler, keys.front().rotationEuler);

  HeightMap heights(kStage + "/textures/sand/sand_height.png");
  ASSERT_TRUE(heights.loaded());
  float lowest = 1e9f;
  for (int frame = 0; frame < static_cast<int>(seconds * 30.0f); ++frame) {
    animation.update(1.0f / 30.0f);
    glm::vec3 p = animation.currentPosition;
    lowest = std::min(lowest, p.y - heights.at(p.x, p.z));
  }
  EXPECT_GT(lowest, 2.0f);
}

// The fields of ruins beside the default scene (scene directories for SOLVENNE_SCENE): every
// object placed on the sand the terrain draws, its files there, and as the camera flies, some of
// them in view and most not, by the main pass's own culling test.
TEST(GeneratedScene, RuinsFieldsStandOnTheSandAroundTheFlightMostlyOutOfView) {
  HeightMap heights(kStage + "/textures/sand/sand_height.png");
  ASSERT_TRUE(heights.loaded());
  CameraAnimation flight;
  ASSERT_TRUE(flight.load(kStage + "/main_scene/camera.json"));
  const int loopFrames = flight.keyframes.back().frame - flight.keyframes.front().frame;
  glm::mat4 projection =
      glm::perspectiveRH_ZO(flight.fovY, 1280.0f / 720.0f, flight.nearPlane, flight.farPlane);
  projection[1][1] *= -1.0f;

  for (size_t count : {size_t{1000}, size_t{10000}}) {
    SCOPED_TRACE(count);
    const std::string exportDir = kStage + "/ruins_field_" + std::to_string(count) + "/export/";
    const std::vector<SceneEntry> entries = readSceneFile(exportDir);
    ASSERT_EQ(entries.size(), count);
    // Placed explicitly, not by the reader's defaults.
    std::ifstream file(exportDir + "scene.json");
    const nlohmann::json raw = nlohmann::json::parse(file);
    int unplaced = 0;
    for (const nlohmann::json& element : raw) {
      unplaced +=
          element.contains("position") && element.contains("rotation") && element.contains("scale")
              ? 0
              : 1;
    }
    EXPECT_EQ(unplaced, 0);

    std::map<std::string, Bounds> pieces;
    std::set<std::string> textures;
    int offTheSand = 0;
    for (const SceneEntry& entry : entries) {
      if (pieces.count(entry.objFile) == 0) {
        const MeshData mesh = loadObjMesh(entry.objFile);
        Bounds& bounds = pieces[entry.objFile];
        for (const Vertex& v : mesh.vertices) {
          bounds.add(v.position);
        }
        EXPECT_TRUE(bounds.valid) << entry.objFile;
      }
      textures.insert(entry.albedoPath);
      textures.insert(entry.normalPath);
      // The base at the sand's height, sunk at most a little where the ground slopes.
      const glm::vec3 p = entry.placement.position;
      const float ground = heights.at(p.x, p.z);
      if (p.y > ground + 0.01f || p.y < ground - 1.6f) {
        ADD_FAILURE() << entry.objFile << " at " << p.x << ", " << p.y << ", " << p.z
                      << ": the sand is at " << ground;
        ++offTheSand;
      }
      if (offTheSand > 5) {
        break;
      }
    }
    EXPECT_GE(pieces.size(), 4u);
    for (const std::string& path : textures) {
      EXPECT_GT(imageSize(path).width, 0) << path;
    }

    // Every two seconds of the flight, as the renderer places the camera.
    for (int frame = 0; frame < loopFrames; frame += 60) {
      flight.time = static_cast<float>(frame) / flight.framesPerSecond;
      flight.update(0.0f);
      const glm::mat4 view = glm::inverse(glm::translate(glm::mat4(1.0f), flight.currentPosition) *
                                          glm::mat4_cast(glm::quat(flight.currentRotation)));
      size_t inView = 0;
      for (const SceneEntry& entry : entries) {
        inView +=
            outsideView(projection * view, entry.placement.matrix(), pieces[entry.objFile]) ? 0 : 1;
      }
      EXPECT_GE(inView, count / 50) << "at frame " << frame;
      EXPECT_LE(inView, count / 2) << "at frame " << frame;
    }
  }
}

} // namespace

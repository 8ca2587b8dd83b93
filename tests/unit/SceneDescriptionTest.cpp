#include "scene/SceneDescription.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

const std::string kDataDir = SOLVENNE_TESTDATA_DIR;

TEST(SceneDescription, EntriesTakeTexturesZeroAndTwoUnderTheSceneDirectory) {
  const std::string directory = kDataDir + "/scene/";
  const std::vector<SceneEntry> entries = readSceneFile(directory);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].objFile, directory + "models/rock.obj");
  EXPECT_EQ(entries[0].albedoPath, directory + "a.png");
  EXPECT_EQ(entries[0].normalPath, directory + "c.png");
  EXPECT_EQ(entries[1].objFile, directory + "models/tent.obj");
  EXPECT_EQ(entries[1].albedoPath, directory + "tent/albedo.png");
  EXPECT_EQ(entries[1].normalPath, directory + "tent/normal.png");
}

TEST(SceneDescription, DefaultDirectoryIsTheSceneExport) {
  std::istringstream in(R"([{"obj_file": "m.obj", "textures": ["a.png", "b.png", "c.png"]}])");
  const std::vector<SceneEntry> entries = parseSceneDescription(in);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].objFile, "main_scene/export/m.obj");
  EXPECT_EQ(entries[0].albedoPath, "main_scene/export/a.png");
  EXPECT_EQ(entries[0].normalPath, "main_scene/export/c.png");
}

TEST(SceneDescription, EmptyArraysGiveEmptyLists) {
  std::istringstream scene("[]");
  EXPECT_TRUE(parseSceneDescription(scene).empty());
  std::istringstream particles("[]");
  const ParticleDescription description = parseParticleDescription(particles);
  EXPECT_TRUE(description.transforms.empty());
  EXPECT_TRUE(description.colours.empty());
}

TEST(ParticleDescription, TranslationMovesFromZUpAndTheRestIsKept) {
  const ParticleDescription particles = readParticleFile(kDataDir + "/scene/");
  ASSERT_EQ(particles.transforms.size(), 2u);
  ASSERT_EQ(particles.colours.size(), 2u);

  struct ParticleCase {
    glm::mat4 transform;
    glm::vec3 colour;
  };
  // Entry 0 is all integers: a quarter turn about z in the 3x3 part, translation (4, 5, 6).
  // Entry 1 has a 17th value and a 4th colour component, both ignored.
  const std::vector<ParticleCase> cases = {
      {glm::mat4(glm::vec4(0, 1, 0, 0), glm::vec4(-1, 0, 0, 0), glm::vec4(0, 0, 1, 0),
                 glm::vec4(4, 6, -5, 1)),
       {1.0f, 0.5f, 0.25f}},
      {glm::mat4(glm::vec4(2, 0, 0, 0), glm::vec4(0, 2, 0, 0), glm::vec4(0, 0, 2, 0),
                 glm::vec4(-1.5f, 3.0f, -0.25f, 1)),
       {0.1f, 0.2f, 0.3f}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    for (int column = 0; column < 4; ++column) {
      EXPECT_EQ(particles.transforms[i][column], cases[i].transform[column])
          << "entry " << i << " column " << column;
    }
    EXPECT_EQ(glm::vec3(particles.colours[i]), cases[i].colour) << "entry " << i;
  }
}

enum class Format { Scene, Particles };

// "runtime: <message>", "json: <message>" or "" for a description that parses.
std::string parseError(Format format, const std::string& text) {
  std::istringstream in(text);
  try {
    if (format == Format::Scene) {
      parseSceneDescription(in);
    } else {
      parseParticleDescription(in);
    }
  } catch (const nlohmann::json::exception& e) {
    return std::string("json: ") + e.what();
  } catch (const std::runtime_error& e) {
    return std::string("runtime: ") + e.what();
  }
  return "";
}

TEST(SceneDescription, ErrorsNameTheEntryOrPassTheLibraryMessageThrough) {
  const std::string texturesOk = R"("textures": ["a.png", "b.png", "c.png"])";
  const std::string transformOk = R"("transform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1])";
  struct ErrorCase {
    Format format;
    std::string text;
    std::string expected; // "runtime: " or "json: " then a part of the message
  };
  const std::vector<ErrorCase> cases = {
      {Format::Scene, "[{" + texturesOk + "}]",
       R"(runtime: scene.json: entry 0 has no "obj_file")"},
      {Format::Scene, R"([{"obj_file": "a.obj", )" + texturesOk + "}, {" + texturesOk + "}]",
       R"(runtime: scene.json: entry 1 has no "obj_file")"},
      {Format::Scene, R"([{"obj_file": null, )" + texturesOk + "}]",
       "json: [json.exception.type_error.302] type must be string, but is null"},
      {Format::Scene, R"([{"obj_file": 7, )" + texturesOk + "}]",
       "json: [json.exception.type_error.302] type must be string, but is number"},
      {Format::Scene, R"([{"obj_file": "a.obj"}])", "json: type must be string, but is null"},
      {Format::Scene, R"([{"obj_file": "a.obj", "textures": ["a.png"]}])",
       "json: type must be string, but is null"},
      {Format::Scene, R"([{"obj_file": "a.obj", "textures": ["a.png", "b.png", 3]}])",
       "json: type must be string, but is number"},
      {Format::Scene, R"({"obj_file": "a.obj"})", "json: type must be array, but is object"},
      {Format::Scene, "[5]", "json: [json.exception.type_error.305] cannot use operator[]"},
      {Format::Scene, R"([{"obj_file": "a.obj",)", "json: [json.exception.parse_error.101]"},
      {Format::Scene, "", "json: [json.exception.parse_error.101]"},
      {Format::Particles, R"([{"baseColor": [1, 1, 1]}])",
       R"(runtime: particles.json: entry 0 has no "transform")"},
      {Format::Particles,
       R"([{"transform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0], "baseColor": [1, 1, 1]}])",
       R"(runtime: particles.json: entry 0 has a "transform" with fewer than 16 values)"},
      {Format::Particles, R"([{"transform": [], "baseColor": [1, 1, 1]}])",
       R"(runtime: particles.json: entry 0 has a "transform" with fewer than 16 values)"},
      {Format::Particles, R"([{"transform": "identity", "baseColor": [1, 1, 1]}])",
       "json: type must be array, but is string"},
      {Format::Particles,
       R"([{"transform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,"x",1], "baseColor": [1, 1, 1]}])",
       "json: type must be number, but is string"},
      {Format::Particles,
       "[{" + transformOk + R"(, "baseColor": [1, 1, 1]}, {)" + transformOk + "}]",
       R"(runtime: particles.json: entry 1 has no "baseColor")"},
      {Format::Particles, "[{" + transformOk + R"(, "baseColor": [1, 1]}])",
       "json: type must be number, but is null"},
      {Format::Particles, "[{" + transformOk + R"(, "baseColor": [1, "red", 1]}])",
       "json: type must be number, but is string"},
      {Format::Particles, "[{" + transformOk + R"(, "baseColor": null}])",
       "json: type must be number, but is null"},
      {Format::Particles, R"([{"transform": null, "baseColor": [1, 1, 1]}])",
       "json: type must be array, but is null"},
      {Format::Particles, "[1, 2", "json: [json.exception.parse_error.101]"},
  };
  for (const ErrorCase& c : cases) {
    const std::string error = parseError(c.format, c.text);
    const std::string kind = c.expected.substr(0, c.expected.find(' ') + 1);
    EXPECT_EQ(error.rfind(kind, 0), 0u) << c.text << " -> " << error;
    EXPECT_NE(error.find(c.expected.substr(kind.size())), std::string::npos)
        << c.text << " -> " << error;
  }
}

TEST(SceneDescription, MissingFilesAreReportedBeforeTheParseError) {
  const std::string directory = kDataDir + "/no_such_directory/";
  struct MissingCase {
    const char* message;
    void (*read)(const std::string&);
  };
  const std::vector<MissingCase> cases = {
      {"Failed to open scene.json\n", [](const std::string& d) { readSceneFile(d); }},
      {"Failed to open particles.json\n", [](const std::string& d) { readParticleFile(d); }},
  };
  for (const MissingCase& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_THROW(c.read(directory), nlohmann::json::parse_error) << c.message;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

} // namespace

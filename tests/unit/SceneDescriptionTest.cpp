/*
 * Exercises the JSON readers for scenes and particles, both on text held in a string stream and on
 * files below the test data directory. Scene entries come back as paths joined to a directory plus
 * a placement that yields a matrix; particle entries come back as parallel lists of transforms and
 * colours. Bad input is checked by the exception it raises: the readers' own refusals are runtime
 * errors that name the entry, while errors of the JSON library arrive unwrapped. The choice
 * between a scene's own files and the default scene's is tested on its own.
 */
#include "scene/SceneDescription.h"

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// The build has to define this macro. Paths are made by plain concatenation, so what follows it
// begins with a slash.
const std::string kDataDir = SOLVENNE_TESTDATA_DIR;

// The expected paths are the directory string followed directly by the entry's relative path,
// which is why the directory is passed with its closing slash.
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

// With no directory argument the default prefix is put before each path. Of the three textures,
// index 0 becomes the albedo and index 2 the normal map; b.png at index 1 shows up in neither, so
// an off-by-one in the indices would be seen.
TEST(SceneDescription, DefaultDirectoryIsTheSceneExport) {
  std::istringstream in(R"([{"obj_file": "m.obj", "textures": ["a.png", "b.png", "c.png"]}])");
  const std::vector<SceneEntry> entries = parseSceneDescription(in);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].objFile, "main_scene/export/m.obj");
  EXPECT_EQ(entries[0].albedoPath, "main_scene/export/a.png");
  EXPECT_EQ(entries[0].normalPath, "main_scene/export/c.png");
}

// Placement fields: absent ones place the model as its file has it (the identity); the others
// give model = T * Rz * Ry * Rx * S.
TEST(SceneDescription, PlacementFieldsGiveTheModelMatrix) {
  // Three entries cover the forms of placement: none at all, one number as the scale of all axes,
  // and a scale for each axis. The glTF entries need no textures.
  std::istringstream in(R"([
    {"gltf_file": "plain.glb"},
    {"obj_file": "m.obj", "textures": ["a.png", "b.png", "c.png"], "position": [1, 2, 3],
     "rotation": [0, 90, 0], "scale": 2},
    {"gltf_file": "g.gltf", "rotation": [90, 0, 90], "scale": [1, 2, 3]}
  ])");
  const std::vector<SceneEntry> entries = parseSceneDescription(in, "dir/");
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].gltfFile, "dir/plain.glb");
  EXPECT_TRUE(entries[0].objFile.empty());
  // Compared without tolerance, since an entry without placement fields must not pick up rounding.
  // The rotated entries below need a tolerance, because the sine and cosine of 90 degrees are not
  // exact in floats.
  EXPECT_EQ(entries[0].placement.matrix(), glm::mat4(1.0f)) << "exactly the identity";
  EXPECT_EQ(entries[1].objFile, "dir/m.obj");

  auto near = [](const glm::vec4& a, const glm::vec4& b) { return glm::length(a - b) < 1e-5f; };
  // Scaled by 2, turned a quarter about y (x goes to -z), then moved by (1, 2, 3).
  const glm::mat4 second = entries[1].placement.matrix();
  // (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 0, -2) and moved to (1, 2, 1).
  EXPECT_TRUE(near(second * glm::vec4(1, 0, 0, 1), {1, 2, 1, 1}));
  // (0, 1, 0) becomes (0, 2, 0), lies on the axis of the turn and so stays there, and is moved to
  // (1, 4, 3).
  EXPECT_TRUE(near(second * glm::vec4(0, 1, 0, 1), {1, 4, 3, 1}));
  // About x first (y goes to z, z to -y), then about z (x goes to y, y to -x): the order shows.
  const glm::mat4 third = entries[2].placement.matrix();
  EXPECT_TRUE(near(third * glm::vec4(1, 0, 0, 1), {0, 1, 0, 1}));
  // (0, 1, 0) is scaled to (0, 2, 0), goes to (0, 0, 2) about x, and the turn about z leaves it
  // there. With the turns swapped it would end at (-2, 0, 0).
  EXPECT_TRUE(near(third * glm::vec4(0, 1, 0, 1), {0, 0, 2, 1}));
  // (0, 0, 1) is scaled to (0, 0, 3), goes to (0, -3, 0) about x and then to (3, 0, 0) about z.
  EXPECT_TRUE(near(third * glm::vec4(0, 0, 1, 1), {3, 0, 0, 1}));
}

// A scene directory takes each of its three files from where it has it, and the default scene's
// otherwise, with one line for each file it lacks.
TEST(SceneDescription, AMissingFileOfASceneDirectoryIsTheDefaultScenes) {
  // An empty root stands for the default scene itself, so its own paths are not reported as
  // fallbacks.
  const SceneFiles standard = sceneFilesIn("");
  EXPECT_EQ(standard.sceneDirectory, "main_scene/export/");
  EXPECT_EQ(standard.particleDirectory, "main_scene/export/");
  EXPECT_EQ(standard.cameraFile, "main_scene/camera.json");
  EXPECT_TRUE(standard.fallbacks.empty());

  // tests/data/own_scene has export/scene.json and camera.json, but no particle file.
  const std::string root = kDataDir + "/own_scene";
  // The root is passed without a closing slash; the paths and the message must contain the one
  // that is added.
  const SceneFiles own = sceneFilesIn(root);
  EXPECT_EQ(own.sceneDirectory, root + "/export/");
  EXPECT_EQ(own.particleDirectory, "main_scene/export/");
  EXPECT_EQ(own.cameraFile, root + "/camera.json");
  // Comparing the whole list also proves that the two files that were found add no line of their
  // own.
  EXPECT_EQ(own.fallbacks, std::vector<std::string>{"Scene: " + root +
                                                    "/ has no export/particles.json; the default "
                                                    "scene's is used"});
}

// An empty array is a valid description of nothing, unlike empty text, which is a parse error in
// the table of errors below.
TEST(SceneDescription, EmptyArraysGiveEmptyLists) {
  std::istringstream scene("[]");
  EXPECT_TRUE(parseSceneDescription(scene).empty());
  std::istringstream particles("[]");
  const ParticleDescription description = parseParticleDescription(particles);
  EXPECT_TRUE(description.transforms.empty());
  EXPECT_TRUE(description.colours.empty());
}

// The translation (x, y, z) becomes (x, z, -y), so (4, 5, 6) is expected as (4, 6, -5). The 3x3
// part is not converted with it. The glm constructor takes columns, which puts the translation in
// the last vector of each expected matrix.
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
    // Going column by column lets a failure say whether the translation, column 3, or the 3x3 part
    // is wrong.
    for (int column = 0; column < 4; ++column) {
      EXPECT_EQ(particles.transforms[i][column], cases[i].transform[column])
          << "entry " << i << " column " << column;
    }
    // Just the first three components are compared; what the reader puts in a fourth is left open.
    EXPECT_EQ(glm::vec3(particles.colours[i]), cases[i].colour) << "entry " << i;
  }
}

// Tells parseError which of the two parsers gets the text.
enum class Format { Scene, Particles };

// "runtime: <message>", "json: <message>" or "" for a description that parses.
std::string parseError(Format format, const std::string& text) {
  // The library's exceptions do not derive from std::runtime_error, so the prefix shows reliably
  // who raised the error. An exception of another type leaves this function and fails the test.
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

// Each case gives one faulty text and the error it must raise. Entry numbers count from 0, and the
// cases with a good first entry show that the number is that of the faulty one.
TEST(SceneDescription, ErrorsNameTheEntryOrPassTheLibraryMessageThrough) {
  // A valid field without braces, spliced into cases whose fault lies elsewhere. For a glTF model
  // the same field is itself the fault.
  const std::string texturesOk = R"("textures": ["a.png", "b.png", "c.png"])";
  // Sixteen valid values, so that the cases built on it can fail on the colour alone.
  const std::string transformOk = R"("transform": [1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1])";
  struct ErrorCase {
    Format format;
    std::string text;
    std::string expected; // "runtime: " or "json: " then a part of the message
  };
  // Some limits the table fixes: 1e300 is a valid JSON number but beyond the largest float, about
  // 3.4e38, so it is out of range; a scale of 0 on a single axis is refused like a negative one; a
  // transform of 15 values is too short. A colour of two components fails because the absent third
  // one reads as null.
  const std::vector<ErrorCase> cases = {
      {Format::Scene, "[{" + texturesOk + "}]",
       R"(runtime: scene.json: entry 0 has no "obj_file" or "gltf_file")"},
      {Format::Scene, R"([{"obj_file": "a.obj", )" + texturesOk + "}, {" + texturesOk + "}]",
       R"(runtime: scene.json: entry 1 has no "obj_file" or "gltf_file")"},
      {Format::Scene, R"([{"obj_file": "a.obj", "gltf_file": "a.glb", )" + texturesOk + "}]",
       R"(runtime: scene.json: entry 0 names both an "obj_file" and a "gltf_file")"},
      {Format::Scene, R"([{"obj_file": null, )" + texturesOk + "}]",
       R"(runtime: scene.json: entry 0 field "obj_file" must be a string, not null)"},
      {Format::Scene, R"([{"obj_file": 5, )" + texturesOk + "}]",
       R"(runtime: scene.json: entry 0 field "obj_file" must be a string, not a number)"},
      {Format::Scene, R"([{"gltf_file": ["a.glb"]}])",
       R"(runtime: scene.json: entry 0 field "gltf_file" must be a string, not an array)"},
      {Format::Scene, R"([{"obj_file": "a.obj"}])",
       R"(runtime: scene.json: entry 0 has no "textures" (an OBJ model needs three)"},
      {Format::Scene, R"([{"obj_file": "a.obj", "textures": ["a.png"]}])",
       R"(runtime: scene.json: entry 0 field "textures" must be an array of three paths)"},
      {Format::Scene, R"([{"obj_file": "a.obj", "textures": ["a.png", "b.png", 3]}])",
       R"(runtime: scene.json: entry 0 field "textures" entry 2 must be a string, not a number)"},
      {Format::Scene, R"([{"gltf_file": "a.glb", )" + texturesOk + "}]",
       R"(runtime: scene.json: entry 0 field "textures" is for OBJ models)"},
      {Format::Scene, R"([{"gltf_file": "a.glb", "position": [1, 2]}])",
       R"(runtime: scene.json: entry 0 field "position" must be an array of three numbers)"},
      {Format::Scene, R"([{"gltf_file": "a.glb", "rotation": [0, "90", 0]}])",
       R"(runtime: scene.json: entry 0 field "rotation" must hold numbers, not a string)"},
      {Format::Scene, R"([{"gltf_file": "a.glb", "position": [0, 1e300, 0]}])",
       R"(runtime: scene.json: entry 0 field "position" holds a value out of range)"},
      {Format::Scene, R"([{"gltf_file": "a.glb", "scale": "large"}])",
       R"(runtime: scene.json: entry 0 field "scale" must be a number or an array of three)"},
      {Format::Scene, R"([{"gltf_file": "a.glb", "scale": [1, 0, 1]}])",
       R"(runtime: scene.json: entry 0 field "scale" must be greater than 0)"},
      {Format::Scene, R"([{"gltf_file": "a.glb", "scale": -2}])",
       R"(runtime: scene.json: entry 0 field "scale" must be greater than 0)"},
      {Format::Scene, R"({"obj_file": "a.obj"})", "json: type must be array, but is object"},
      {Format::Scene, R"([{"gltf_file": "a.glb"}, 5])",
       "runtime: scene.json: entry 1 is a number, not an object"},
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
    // The prefix up to and including the first space: "runtime: " has 9 characters, "json: " has
    // 6.
    const std::string kind = c.expected.substr(0, c.expected.find(' ') + 1);
    // Searching backwards from position 0 can match just at the start, so this is a starts-with
    // test. A text that parses gives an empty error and fails here.
    EXPECT_EQ(error.rfind(kind, 0), 0u) << c.text << " -> " << error;
    // The rest may stand anywhere in the message, because the library puts its exception id in
    // brackets before its text.
    EXPECT_NE(error.find(c.expected.substr(kind.size())), std::string::npos)
        << c.text << " -> " << error;
  }
}

// A file that cannot be opened is not an error of its own: the reader prints a line to stderr and
// goes on to parse a stream without content, which raises the parse error.
TEST(SceneDescription, MissingFilesAreReportedBeforeTheParseError) {
  const std::string directory = kDataDir + "/no_such_directory/";
  // The lambdas capture nothing, so they convert to plain function pointers, and they drop the
  // readers' differing return types.
  struct MissingCase {
    const char* message;
    void (*read)(const std::string&);
  };
  const std::vector<MissingCase> cases = {
      {"Failed to open scene.json\n", [](const std::string& d) { readSceneFile(d); }},
      {"Failed to open particles.json\n", [](const std::string& d) { readParticleFile(d); }},
  };
  for (const MissingCase& c : cases) {
    // Capturing has to begin before the call and ends when the text is fetched. EXPECT_THROW does
    // not leave the loop on failure, so each start is paired with its end.
    testing::internal::CaptureStderr();
    EXPECT_THROW(c.read(directory), nlohmann::json::parse_error) << c.message;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
  }
}

} // namespace

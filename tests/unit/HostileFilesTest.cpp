// Every file the program reads, broken the way files break: cut short, empty, of the wrong type,
// with absurd numbers, nested without end, or not a file at all. Each one ends in a
// std::exception with a message that says what is wrong, or loads where the program is meant to
// go on; none may crash, hang or read out of range (the sanitizer build runs these too).
#include "resources/ImageFile.h"
#include "resources/Texture.h"
#include "scene/Camera.h"
#include "scene/CameraAnimation.h"
#include "scene/ObjLoader.h"
#include "scene/SceneDescription.h"
#include "vulkan/GraphicsPipeline.h"
#include "vulkan/ShaderModule.h"

#include "platform/InputManager.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

const std::string kHostileDir = std::string(SOLVENNE_TESTDATA_DIR) + "/hostile/";
const char* const kLoads = "";

// The what() of the std::exception that action throws, "" when it returns. Anything thrown that
// is not a std::exception would pass the entry point uncaught, so it fails the test.
std::string failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    const std::string message = e.what();
    return message.empty() ? "(empty message)" : message;
  } catch (...) {
    ADD_FAILURE() << "an exception outside std::exception";
    return "(not a std::exception)";
  }
  return "";
}

// Checks a failure against the expected part of its message; kLoads expects no failure.
void expectOutcome(const std::string& failure, const std::string& expected,
                   const std::string& what) {
  if (expected.empty()) {
    EXPECT_EQ(failure, "") << what;
  } else {
    EXPECT_NE(failure.find(expected), std::string::npos)
        << what << ": \"" << failure << "\" lacks \"" << expected << "\"";
  }
}

std::string scratchPath(const std::string& name) {
  return ::testing::TempDir() + "solvenne_hostile_" + std::to_string(::getpid()) + "_" + name;
}

// Removes every scratch file, directory and pipe of this process when the tests are done.
class ScratchCleanup : public ::testing::Environment {
public:
  void TearDown() override {
    const std::string prefix = scratchPath("");
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(::testing::TempDir(), error)) {
      if (item.path().string().rfind(prefix, 0) == 0) {
        std::filesystem::remove_all(item.path(), error);
      }
    }
  }
};

[[maybe_unused]] ::testing::Environment* const gScratchCleanup =
    ::testing::AddGlobalTestEnvironment(new ScratchCleanup);

std::string writeScratch(const std::string& name, const std::string& bytes) {
  const std::string path = scratchPath(name);
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string readBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), {});
}

// A value nested depth levels deep: [[[ ... ]]].
std::string nestedArrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// --- Scene and particle descriptions ---------------------------------------------------------

enum class Description { Scene, Particles };

struct DescriptionCase {
  const char* name;
  Description format;
  std::string text;
  const char* message; // a part of the failure message, or kLoads
};

std::string parseFailure(Description format, const std::string& text) {
  return failureOf([&] {
    std::istringstream in(text);
    if (format == Description::Scene) {
      parseSceneDescription(in);
    } else {
      parseParticleDescription(in);
    }
  });
}

TEST(HostileFiles, DescriptionFilesFailWithAMessageOrLoad) {
  const std::string entry = R"({"obj_file": "a.obj", "textures": ["a.png", "b.png", "c.png"]})";
  const std::string identity = "1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1";
  auto particle = [](const std::string& transform, const std::string& colour) {
    return R"([{"transform": [)" + transform + R"(], "baseColor": )" + colour + "}]";
  };
  const char* parseError = "[json.exception.parse_error.101]";
  const std::vector<DescriptionCase> cases = {
      // Broken and truncated text.
      {"cut inside a string", Description::Scene, R"([{"obj_file": "a.obj", "textures": ["a.p)",
       parseError},
      {"cut after a comma", Description::Particles, R"([{"transform": [1, 0,)", parseError},
      {"whitespace only", Description::Scene, " \n\t\r\n", parseError},
      {"binary junk", Description::Scene, "\x00\xff\xfe{[\x01"s, parseError},
      {"UTF-16 byte order mark", Description::Particles, "\xff\xfe[\x00]\x00"s, parseError},
      {"ill-formed UTF-8 in a path", Description::Scene,
       "[{\"obj_file\": \"\xc3\x28.obj\", \"textures\": [\"a\", \"b\", \"c\"]}]", parseError},
      {"NaN is not JSON", Description::Particles, particle(identity, "[NaN, 0, 0]"), parseError},
      {"Infinity is not JSON", Description::Particles,
       particle("Infinity" + identity.substr(1), "[1, 1, 1]"), parseError},
      // Text the format does not forbid.
      {"UTF-8 byte order mark", Description::Scene, "\xef\xbb\xbf[" + entry + "]", kLoads},
      {"text after the root is not read", Description::Scene, "[" + entry + "] trailing", kLoads},
      {"nesting within the limit in an unread key", Description::Scene,
       R"([{"obj_file": "a.obj", "textures": ["a", "b", "c"], "extra": )" + nestedArrays(60) + "}]",
       kLoads},
      {"escaped NUL inside a path", Description::Scene,
       R"([{"obj_file": "a\u0000.obj", "textures": ["a", "b", "c"]}])", kLoads},
      // Nesting that would exhaust the stack when the value is copied. The limit is exact: 64
      // levels parse (and then fail on their content), 65 do not.
      {"nesting of exactly the limit", Description::Scene, nestedArrays(64),
       "scene.json: entry 0 is an array, not an object"},
      {"nesting one beyond the limit", Description::Scene, nestedArrays(65),
       "scene.json: nested deeper than 64 levels"},
      {"nesting a hundred thousand deep", Description::Scene, nestedArrays(100000),
       "scene.json: nested deeper than 64 levels"},
      {"nesting deep inside an entry", Description::Particles,
       R"([{"transform": )" + nestedArrays(5000) + "}]",
       "particles.json: nested deeper than 64 levels"},
      {"nesting left open", Description::Particles, std::string(100000, '['),
       "particles.json: nested deeper than 64 levels"},
      // Roots and entries of the wrong kind.
      {"number root", Description::Scene, "42", "type must be array, but is number"},
      {"string root", Description::Particles, R"("particles")",
       "type must be array, but is string"},
      {"null root", Description::Scene, "null", "type must be array, but is null"},
      {"null entry", Description::Scene, "[null]", "scene.json: entry 0 is null, not an object"},
      {"array entry", Description::Scene, R"([["a.obj"]])",
       "scene.json: entry 0 is an array, not an object"},
      {"textures as one string", Description::Scene,
       R"([{"obj_file": "a.obj", "textures": "a.png"}])",
       "scene.json: entry 0 field \"textures\" must be an array of three paths"},
      {"textures as an object", Description::Scene,
       R"([{"obj_file": "a.obj", "textures": {"0": "a.png"}}])",
       "scene.json: entry 0 field \"textures\" must be an array of three paths"},
      {"transform null", Description::Particles, R"([{"transform": null, "baseColor": [1, 1, 1]}])",
       "type must be array, but is null"},
      {"transform of booleans", Description::Particles,
       particle("true" + identity.substr(1), "[1, 1, 1]"), "type must be number, but is boolean"},
      {"transform of rows", Description::Particles, particle("[1,0,0,0]," + identity, "[1, 1, 1]"),
       "type must be number, but is array"},
      {"colour as a name", Description::Particles, particle(identity, R"("red")"),
       "cannot use operator[] with a numeric argument with string"},
      {"colour empty", Description::Particles, particle(identity, "[]"),
       "type must be number, but is null"},
      // Numbers a float cannot hold.
      {"transform value over the float range", Description::Particles,
       particle("1e39" + identity.substr(1), "[1, 1, 1]"),
       R"(particles.json: entry 0 has a "transform" value out of range)"},
      {"translation under the float range", Description::Particles,
       particle("1,0,0,0, 0,1,0,0, 0,0,1,0, -3.5e38,0,0,1", "[1, 1, 1]"),
       R"(particles.json: entry 0 has a "transform" value out of range)"},
      {"colour over the float range", Description::Particles, particle(identity, "[1, 1e300, 1]"),
       R"(particles.json: entry 0 has a "baseColor" value out of range)"},
      {"number over the double range", Description::Particles, particle(identity, "[1e400, 1, 1]"),
       "[json.exception.out_of_range.406] number overflow"},
      {"largest floats", Description::Particles,
       particle("3.4e38,0,0,0, 0,-3.4e38,0,0, 0,0,1e-45,0, 0,0,0,1", "[1e-400, 0, 3e38]"), kLoads},
      {"a 17th value out of range is not read", Description::Particles,
       particle(identity + ", 1e39", "[1, 1, 1]"), kLoads},
  };
  for (const DescriptionCase& c : cases) {
    expectOutcome(parseFailure(c.format, c.text), c.message, c.name);
  }
}

// --- Camera file -------------------------------------------------------------------------------

enum class CameraOutcome {
  Loads,   // load returns true
  Skipped, // load reports on standard error and returns false; the program runs on
  Throws,  // load throws; the program ends with the message
};

struct CameraFileCase {
  const char* name;
  std::string text;
  CameraOutcome outcome;
  const char* message; // a part of the standard error line or of the exception's message
};

TEST(HostileFiles, CameraFilesLoadAreSkippedOrFailWithAMessage) {
  const std::string params =
      R"("camera_params": {"fovy": 0.8, "aspect": 1.5, "near": 0.1, "far": 500})";
  auto withKeyframe = [&](const std::string& frame, const std::string& location,
                          const std::string& rotation) {
    return "{" + params + R"(, "keyframes": [{"frame": )" + frame + R"(, "location": )" + location +
           R"(, "rotation_euler": )" + rotation + "}]}";
  };
  auto withParams = [](const std::string& cameraParams) {
    return R"({"camera_params": )" + cameraParams + R"(, "keyframes": []})";
  };
  const char* parseFailed = "Error: failed to parse JSON from ";
  const std::vector<CameraFileCase> cases = {
      // Not JSON: reported, and the program goes on without a path.
      {"empty", "", CameraOutcome::Skipped, parseFailed},
      {"cut short", "{" + params.substr(0, 40), CameraOutcome::Skipped, parseFailed},
      {"binary junk", "\x00\x89PNG\r\n\x1a\n"s, CameraOutcome::Skipped, parseFailed},
      {"NaN", withParams(R"({"fovy": NaN, "aspect": 1, "near": 1, "far": 2})"),
       CameraOutcome::Skipped, parseFailed},
      {"nesting a hundred thousand deep", nestedArrays(100000), CameraOutcome::Skipped,
       "nested deeper than 64 levels"},
      {"nesting inside the parameters", withParams(nestedArrays(1000)), CameraOutcome::Skipped,
       "nested deeper than 64 levels"},
      // JSON the format does not forbid.
      {"UTF-8 byte order mark", "\xef\xbb\xbf" + withKeyframe("0", "[0, 0, 0]", "[0, 0, 0]"),
       CameraOutcome::Loads, ""},
      {"text after the root is not read", withKeyframe("0", "[0, 0, 0]", "[0, 0, 0]") + " }}",
       CameraOutcome::Loads, ""},
      {"largest frame number", withKeyframe("2147483647.9", "[0, 0, 0]", "[0, 0, 0]"),
       CameraOutcome::Loads, ""},
      // Valid JSON of the wrong shape.
      {"number root", "5", CameraOutcome::Throws, R"(has no "camera_params")"},
      {"string root", R"("camera")", CameraOutcome::Throws, R"(has no "camera_params")"},
      {"parameters as a list", withParams("[0.8, 1.5, 0.1, 500]"), CameraOutcome::Throws,
       "cannot use operator[] with a string argument with array"},
      {"keyframe that is a number", "{" + params + R"(, "keyframes": [5]})", CameraOutcome::Throws,
       R"(keyframe 0 has no "frame")"},
      {"frame as a boolean", withKeyframe("true", "[0, 0, 0]", "[0, 0, 0]"), CameraOutcome::Throws,
       "type must be number, but is boolean"},
      {"location as an object", withKeyframe("0", R"({"x": 1, "y": 2, "z": 3})", "[0, 0, 0]"),
       CameraOutcome::Throws, "cannot use operator[] with a numeric argument with object"},
      {"rotation of nested lists", withKeyframe("0", "[0, 0, 0]", "[[0], [0], [0]]"),
       CameraOutcome::Throws, "type must be number, but is array"},
      // Numbers outside what the camera stores.
      {"fovy over the float range",
       withParams(R"({"fovy": 1e39, "aspect": 1, "near": 1, "far": 2})"), CameraOutcome::Throws,
       R"("fovy" value out of range)"},
      {"far under the float range",
       withParams(R"({"fovy": 1, "aspect": 1, "near": 1, "far": -1e300})"), CameraOutcome::Throws,
       R"("far" value out of range)"},
      {"number over the double range",
       withParams(R"({"fovy": 1, "aspect": 1e999, "near": 1, "far": 2})"), CameraOutcome::Skipped,
       "number overflow"},
      {"frame over 32 bits", withKeyframe("1e20", "[0, 0, 0]", "[0, 0, 0]"), CameraOutcome::Throws,
       R"(keyframe 0 has a "frame" out of range)"},
      {"integer frame over 32 bits", withKeyframe("4294967296", "[0, 0, 0]", "[0, 0, 0]"),
       CameraOutcome::Throws, R"(keyframe 0 has a "frame" out of range)"},
      {"frame under 32 bits", withKeyframe("-2147483649", "[0, 0, 0]", "[0, 0, 0]"),
       CameraOutcome::Throws, R"(keyframe 0 has a "frame" out of range)"},
      {"location over the float range", withKeyframe("0", "[0, 1e39, 0]", "[0, 0, 0]"),
       CameraOutcome::Throws, R"(keyframe 0 has a "location" value out of range)"},
  };
  for (const CameraFileCase& c : cases) {
    const std::string path = writeScratch("camera.json", c.text);
    CameraAnimation animation;
    bool loaded = false;
    testing::internal::CaptureStderr();
    const std::string failure = failureOf([&] { loaded = animation.load(path); });
    const std::string printed = testing::internal::GetCapturedStderr();
    switch (c.outcome) {
    case CameraOutcome::Loads:
      EXPECT_EQ(failure, "") << c.name;
      EXPECT_TRUE(loaded) << c.name;
      EXPECT_EQ(printed, "") << c.name;
      break;
    case CameraOutcome::Skipped:
      EXPECT_EQ(failure, "") << c.name;
      EXPECT_FALSE(loaded) << c.name;
      EXPECT_NE(printed.find(c.message), std::string::npos) << c.name << ": " << printed;
      EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << c.name << ": " << printed;
      EXPECT_TRUE(animation.keyframes.empty()) << c.name;
      break;
    case CameraOutcome::Throws:
      expectOutcome(failure, c.message, c.name);
      break;
    }
  }
}

TEST(HostileFiles, CameraPathThatIsADirectoryIsReportedAndSkipped) {
  const std::string directory = scratchPath("camera-directory");
  std::filesystem::create_directories(directory);
  CameraAnimation animation;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(animation.load(directory));
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_EQ(printed.rfind("Error: failed to parse JSON from " + directory, 0), 0u) << printed;
}

// A camera file without a usable projection leaves the program running; the picture must still
// come from a real perspective, never from non-numbers.
class HostileCameraTest : public ::testing::Test {
protected:
  void SetUp() override { InputManager::instance().resetForTesting(); }
  void TearDown() override { InputManager::instance().resetForTesting(); }
};

glm::mat4 vulkanPerspective(float fovY, float aspect, float nearPlane, float farPlane) {
  glm::mat4 projection = glm::perspectiveRH_ZO(fovY, aspect, nearPlane, farPlane);
  projection[1][1] *= -1.0f;
  return projection;
}

TEST_F(HostileCameraTest, UnusableProjectionFallsBackToTheDefaultPerspective) {
  struct ProjectionCase {
    const char* name;
    std::optional<std::string> text; // the whole file, or no file at all
    bool fromFile;
    std::string warning; // what init writes beyond the designed lines, "" for nothing
  };
  auto params = [](const std::string& values) {
    return R"({"camera_params": )" + values +
           R"(, "keyframes": [{"frame": 0, "location": [1, 2, 3], "rotation_euler": [0, 0, 0]}]})";
  };
  const std::string unusable = "Warning: unusable camera parameters in ";
  const std::vector<ProjectionCase> cases = {
      {"usable", params(R"({"fovy": 1.2, "aspect": 2, "near": 0.25, "far": 100})"), true, ""},
      {"all zero", params(R"({"fovy": 0, "aspect": 0, "near": 0, "far": 0})"), false, unusable},
      {"negative fovy", params(R"({"fovy": -1, "aspect": 2, "near": 0.25, "far": 100})"), false,
       unusable},
      {"fovy of half a turn", params(R"({"fovy": 3.1416, "aspect": 2, "near": 0.25, "far": 100})"),
       false, unusable},
      {"zero aspect", params(R"({"fovy": 1, "aspect": 0, "near": 0.25, "far": 100})"), false,
       unusable},
      {"negative near", params(R"({"fovy": 1, "aspect": 2, "near": -1, "far": 100})"), false,
       unusable},
      {"far equal to near", params(R"({"fovy": 1, "aspect": 2, "near": 5, "far": 5})"), false,
       unusable},
      {"far before near", params(R"({"fovy": 1, "aspect": 2, "near": 10, "far": 1})"), false,
       unusable},
      // Each value is allowed, but 1 / (aspect * tan(fovy / 2)) overflows.
      {"tiny angle and aspect", params(R"({"fovy": 1e-30, "aspect": 1e-30, "near": 1, "far": 2})"),
       false, unusable},
      // Missing and unparsable files already say so in the designed lines; nothing is added.
      {"missing file", std::nullopt, false, ""},
      {"not JSON", "{", false, ""},
      // Found by the camera fuzz target: an empty file gave a projection of non-numbers.
      {"empty file", "", false, ""},
  };
  const glm::mat4 fallback = vulkanPerspective(0.8f, 16.0f / 9.0f, 0.5f, 5000.0f);
  for (const ProjectionCase& c : cases) {
    InputManager::instance().resetForTesting();
    const std::string path = c.text ? writeScratch("camera-projection.json", *c.text)
                                    : scratchPath("no-such-camera.json");
    Camera camera;
    testing::internal::CaptureStderr();
    camera.init(path);
    const std::string printed = testing::internal::GetCapturedStderr();
    const glm::mat4 expected = c.fromFile ? vulkanPerspective(1.2f, 2.0f, 0.25f, 100.0f) : fallback;
    for (int column = 0; column < 4; ++column) {
      for (int row = 0; row < 4; ++row) {
        EXPECT_NEAR(camera.projection[column][row], expected[column][row],
                    1e-6f * std::fabs(expected[column][row]) + 1e-7f)
            << c.name << " [" << column << "][" << row << "]";
      }
    }
    if (c.warning.empty()) {
      EXPECT_EQ(printed.find("unusable"), std::string::npos) << c.name << ": " << printed;
    } else {
      EXPECT_NE(printed.find(c.warning + path + ", using the default projection\n"),
                std::string::npos)
          << c.name << ": " << printed;
    }
  }
}

// --- OBJ models --------------------------------------------------------------------------------

TEST(HostileFiles, ObjModelsFailWithAMessageOrLoad) {
  // The malformed models from other exporters and fuzzers (../models/tricky/) are the OBJ
  // loader's own tests; these are the ways a file can be hostile beyond them.
  const std::string triangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n";
  const std::string face = "f 1/1/1 2/1/1 3/1/1\n";
  std::ostringstream ngonPositions;
  std::ostringstream ngonFace;
  for (int i = 0; i < 1000; ++i) {
    ngonPositions << "v " << std::cos(i * 0.00628318f) << " " << std::sin(i * 0.00628318f)
                  << " 0\n";
    ngonFace << " " << i + 1 << "/1/1";
  }
  const std::string ngon = ngonPositions.str() + "vt 0 0\nvn 0 0 1\nf" + ngonFace.str() + "\n";
  struct ObjCase {
    const char* name;
    std::string text;
    const char* message; // a part of the failure message, or kLoads
    size_t indices;      // when it loads
  };
  const std::vector<ObjCase> cases = {
      {"Windows line ends",
       "v 0 0 0\r\nv 1 0 0\r\nv 0 1 0\r\nvt 0 0\r\nvn 0 0 1\r\nf 1/1/1 2/1/1 3/1/1\r\n", kLoads, 3},
      {"no newline at the end", triangle + "f 1/1/1 2/1/1 3/1/1", kLoads, 3},
      {"NUL bytes after the model", triangle + face + "\0\0\0\n\0"s, kLoads, 3},
      {"one line of a megabyte", "v " + std::string(1 << 20, '1') + " 0 0\n",
       "Loaded model has undefined UV coordinates!", 0},
      {"binary junk",
       "\x7f"
       "ELF\x02\x01\x01\0\0\0\0\0\0\0\0\0\x03\0>\0\xff\xff"s,
       "Loaded model has undefined UV coordinates!", 0},
      {"index beyond 32 bits", triangle + "f 99999999999/1/1 2/1/1 3/1/1\n",
       "missing or out-of-range vertex index", 0},
      {"negative index beyond 32 bits", triangle + "f -99999999999/1/1 2/1/1 3/1/1\n",
       "missing or out-of-range vertex index", 0},
      {"a thousand corners in one face", ngon, kLoads, 3 * 998},
      // Skin weights are never used; the parser's own integer conversion of a joint is
      // undefined for this one, so the statement is not handed to it.
      {"skin weight with a joint beyond int", triangle + "vw 1 1e39 0.5\n" + face, kLoads, 3},
      {"skin weight after a lone carriage return",
       "v 0 0 0\rvw 1 1e39 0.5\r\tvw 2 -1e39 1\rv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n" + face,
       kLoads, 3},
      // Materials are never used, so a material file that never ends is not read.
      {"material library that never ends", "mtllib /dev/zero\nusemtl stone\n" + triangle + face,
       kLoads, 3},
  };
  for (const ObjCase& c : cases) {
    const std::string path = writeScratch("model.obj", c.text);
    size_t indices = 0;
    const std::string failure = failureOf([&] { indices = loadObjMesh(path).indices.size(); });
    expectOutcome(failure, c.message, c.name);
    if (failure.empty()) {
      EXPECT_EQ(indices, c.indices) << c.name;
    }
    EXPECT_EQ(failure.find('\n'), std::string::npos) << c.name << ": one line";
  }
}

TEST(HostileFiles, ObjPathsThatAreNoFileAreRefusedWithoutReading) {
  const std::string directory = scratchPath("model-directory.obj");
  std::filesystem::create_directories(directory);
  const std::string pipe = scratchPath("model-pipe.obj");
  std::filesystem::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string materialPipe = scratchPath("material-pipe.mtl");
  std::filesystem::remove(materialPipe);
  ASSERT_EQ(::mkfifo(materialPipe.c_str(), 0600), 0);
  const std::string modelNamingPipe = writeScratch(
      "model-naming-pipe.obj", "mtllib " + materialPipe +
                                   "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nf 1/1/1 "
                                   "2/1/1 3/1/1\n");
  struct PathCase {
    const char* name;
    std::string path;
    const char* message;
  };
  // Reading a device or a pipe would never end (or never start); none is opened.
  const std::vector<PathCase> cases = {
      {"a directory", directory, "not a regular file"},
      {"an endless device", "/dev/zero", "not a regular file"},
      {"a pipe with no writer", pipe, "not a regular file"},
      {"a material library that is a pipe", modelNamingPipe, kLoads},
      {"nothing at all", scratchPath("missing.obj"), "Cannot open file ["},
  };
  for (const PathCase& c : cases) {
    const std::string failure = failureOf([&] { loadObjMesh(c.path); });
    expectOutcome(failure, c.message, c.name);
    if (!failure.empty()) {
      EXPECT_NE(failure.find(c.path), std::string::npos) << c.name << ": " << failure;
    }
  }
}

// --- Texture images ----------------------------------------------------------------------------

// What every texture reads before it needs a device: the size in the header is checked against
// the texture limit before anything is decoded, then the file is decoded to RGBA. The GPU half
// (upload and mip chain) is exercised by the GPU tests.
std::string textureDecodeFailure(const std::string& path, int* width, int* height) {
  return failureOf([&] {
    const DecodedImage image = loadImageFile(path, path, kMaxTextureDimension);
    *width = static_cast<int>(image.width);
    *height = static_cast<int>(image.height);
  });
}

TEST(HostileFiles, TextureImagesFailWithAMessageOrLoad) {
  struct ImageCase {
    const char* file;
    const char* message; // a part of the failure message, or kLoads
  };
  const char* notLoaded = "Failed to load texture image: ";
  const std::vector<ImageCase> cases = {
      {"truncated.png", notLoaded},
      {"truncated.jpg", notLoaded},
      {"header-only.png", notLoaded},
      {"empty.png", notLoaded},
      {"text.png", notLoaded},
      {"zero-width.png", notLoaded},
      // The decoder refuses to allocate these itself.
      {"huge-dimensions.png", notLoaded},
      {"large-dimensions.png", notLoaded},
      // The header is read and refused before any decoding.
      {"huge-dimensions.jpg", "Texture image too large: "},
      // The decoder goes by content, not by name.
      {"png-named.jpg", kLoads},
  };
  for (const ImageCase& c : cases) {
    const std::string path = kHostileDir + c.file;
    int width = 0;
    int height = 0;
    const std::string failure = textureDecodeFailure(path, &width, &height);
    expectOutcome(failure, c.message, c.file);
    if (failure.empty()) {
      EXPECT_EQ(width, 16) << c.file;
      EXPECT_EQ(height, 16) << c.file;
    } else {
      EXPECT_NE(failure.find(path), std::string::npos) << c.file << ": " << failure;
    }
  }
}

// --- SPIR-V files ------------------------------------------------------------------------------

TEST(HostileFiles, ShaderFilesAreRefusedBeforeTheDriverSeesThem) {
  // The size and magic checks come before any Vulkan call, so no device is needed.
  struct ShaderCase {
    const char* name;
    std::string bytes;
  };
  const std::vector<ShaderCase> cases = {
      {"two bytes", "\x03\x02"s},
      {"magic of the other byte order", "\x07\x23\x02\x03\x00\x00\x01\x00"s},
      {"magic and a partial word", "\x03\x02\x23\x07\x00\x00\x01\x00\x00"s},
      {"an image", readBytes(kHostileDir + "png-named.jpg")},
  };
  for (const ShaderCase& c : cases) {
    const std::string path = writeScratch("shader.spv", c.bytes);
    std::vector<char> code;
    EXPECT_EQ(failureOf([&] { code = readFile(path); }), "") << c.name;
    EXPECT_EQ(code.size(), c.bytes.size()) << c.name;
    EXPECT_EQ(failureOf([&] { createShaderModule(VK_NULL_HANDLE, code); }),
              "Failed to create shader module!")
        << c.name;
  }
}

// A shader path that is a directory makes readFile take the directory's size as the largest
// file offset and ask for that much memory ("std::bad_alloc", or an abort under the address
// sanitizer); a pipe blocks the open forever. Enabled once readFile refuses what is not a
// regular file.
TEST(HostileFiles, ShaderPathsThatAreNoFileFailToOpen) {
  const std::string directory = scratchPath("shader-directory.spv");
  std::filesystem::create_directories(directory);
  const std::string pipe = scratchPath("shader-pipe.spv");
  std::filesystem::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  for (const std::string& path : {directory, pipe}) {
    EXPECT_EQ(failureOf([&] { readFile(path); }), "failed to open file!") << path;
  }
}

} // namespace

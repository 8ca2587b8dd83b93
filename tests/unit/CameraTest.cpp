/*
 * Tests the keyframed camera path, free flight and the loading of camera files without opening a
 * window. CameraAnimation is driven directly through load and update, with time advanced by hand.
 * Camera is set up from a file by init, and its key and cursor events are pushed into the
 * InputManager singleton as a window would do. That singleton is shared by all cameras, so it is
 * reset around each fixture test and again for each new camera inside a loop. Key taps act at
 * once, while mouse movement is measured between two calls of InputManager::update and applied by
 * the next Camera::update.
 */
#include "scene/Camera.h"

#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "platform/InputManager.h"

namespace {

// The directory macro is supplied by the build and must expand to a string literal. The file path
// below is built from this string during static initialisation, so the two definitions have to
// stay in this order.
const std::string kDataDir = SOLVENNE_TESTDATA_DIR;
const std::string kCameraFile = kDataDir + "/camera/camera.json";

// Codes as the InputManager receives them. Letters, comma and period equal their ASCII values,
// with letters in upper case; F1 lies outside that range.
constexpr int kF1 = 290;
constexpr int kComma = 44;
constexpr int kPeriod = 46;
constexpr int kW = 87, kA = 65, kS = 83, kD = 68, kQ = 81, kE = 69;

// The process id keeps test processes that run in parallel from overwriting each other's files;
// within one process the name must differ per case. The temporary stream closes at the end of its
// statement, so the file is complete when the path is returned.
std::string writeTempJson(const std::string& name, const std::string& text) {
  const std::string path =
      ::testing::TempDir() + "solvenne_camera_" + std::to_string(::getpid()) + "_" + name + ".json";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void expectVec3Near(const glm::vec3& actual, const glm::vec3& expected, const std::string& what,
                    float tolerance = 1e-5f) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " component " << i;
  }
}

// glm stores matrices by column, so the first index is the column and the second the row, in the
// failure text as well.
void expectMat4Near(const glm::mat4& actual, const glm::mat4& expected, const std::string& what) {
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(actual[c][r], expected[c][r], 1e-5f) << what << " [" << c << "][" << r << "]";
    }
  }
}

CameraKeyframe keyframe(int32_t frame, glm::vec3 location, glm::vec3 rotation = glm::vec3(0.0f)) {
  CameraKeyframe k;
  k.frame = frame;
  k.location = location;
  k.rotationEuler = rotation;
  return k;
}

// Every camera test starts and ends with a fresh InputManager, so no callback outlives its camera.
class CameraTest : public ::testing::Test {
protected:
  void SetUp() override { InputManager::instance().resetForTesting(); }
  void TearDown() override { InputManager::instance().resetForTesting(); }

  // Presses and releases a key with no InputManager::update in between, which is enough for the
  // actions that react to the key events themselves, such as the F1 toggle and the speed keys.
  static void tap(int key) {
    InputManager::instance().keyPressed(key);
    InputManager::instance().keyReleased(key);
  }

  // Camera::init with its console output captured.
  static std::string initCapturingStderr(Camera& camera, const std::string& path) {
    // init reports a bad file on standard error and does not throw, so the capture is always
    // ended. Callers that do not check the text use this helper just to keep the log quiet.
    testing::internal::CaptureStderr();
    camera.init(path);
    return testing::internal::GetCapturedStderr();
  }
};

TEST(CameraAnimation, LoadReadsParametersAndKeyframesInFileOrder) {
  CameraAnimation animation;
  ASSERT_TRUE(animation.load(kCameraFile));
  EXPECT_FLOAT_EQ(animation.fovY, 0.8f);
  EXPECT_FLOAT_EQ(animation.aspect, 1.5f);
  EXPECT_FLOAT_EQ(animation.nearPlane, 0.1f);
  EXPECT_FLOAT_EQ(animation.farPlane, 500.0f);
  // The keyframes are indexed below, so a wrong count has to stop the test here.
  ASSERT_EQ(animation.keyframes.size(), 3u);
  EXPECT_EQ(animation.keyframes[1].frame, 30); // 30.9 truncated
  EXPECT_EQ(animation.keyframes[1].location, glm::vec3(3, 6, -9));
  EXPECT_EQ(animation.keyframes[1].rotationEuler, glm::vec3(0.5f, 0, 0));
  EXPECT_EQ(animation.keyframes[2].frame, 90);
  EXPECT_EQ(animation.keyframes[2].rotationEuler, glm::vec3(0.2f, 0.4f, 0.6f));
}

// Frames play at 30 per second and time counts from the first keyframe. After 0.5 s the path of
// frames 0 to 60 stands at frame 15, a quarter of the way, which turns {8, 4, 0} into {2, 1, 0}.
TEST(CameraAnimation, InterpolatesLinearlyInALoop) {
  struct LoopCase {
    const char* what;
    std::vector<CameraKeyframe> keyframes;
    std::vector<float> steps;
    float time;
    glm::vec3 position;
    glm::vec3 rotation;
  };
  const std::vector<CameraKeyframe> twoSeconds = {keyframe(0, {0, 0, 0}, {0, 0, 0}),
                                                  keyframe(60, {8, 4, 0}, {0, 6, 0})};
  // The first keyframe is not frame 0: time zero must show frame 10, and 1 s must show frame 40,
  // half way to frame 70.
  const std::vector<CameraKeyframe> fromTen = {keyframe(10, {0, 0, 0}), keyframe(70, {6, 0, 0})};
  // Segments of unequal length: 1.5 s is frame 45, which is 15 of the 60 frames in the second
  // segment, so y is a quarter of 12.
  const std::vector<CameraKeyframe> threeKeys = {keyframe(0, {0, 0, 0}), keyframe(30, {3, 0, 0}),
                                                 keyframe(90, {3, 12, 0})};
  // Time wraps only once it exceeds the loop length, so exactly 2 s still shows the last keyframe.
  // A step of 4.5 s must end at 0.5 s, which taking off a single loop of 2 s would not achieve.
  const std::vector<LoopCase> cases = {
      {"quarter way", twoSeconds, {0.5f}, 0.5f, {2, 1, 0}, {0, 1.5f, 0}},
      // Euler angles are interpolated, not the shorter rotation: 3 rad half way.
      {"half way", twoSeconds, {0.5f, 0.5f}, 1.0f, {4, 2, 0}, {0, 3, 0}},
      {"exactly the loop length does not wrap", twoSeconds, {2.0f}, 2.0f, {8, 4, 0}, {0, 6, 0}},
      {"wraps after the loop", twoSeconds, {1.0f, 1.25f}, 0.25f, {1, 0.5f, 0}, {0, 0.75f, 0}},
      {"one long step wraps too", twoSeconds, {4.5f}, 0.5f, {2, 1, 0}, {0, 1.5f, 0}},
      {"time zero is the first frame", fromTen, {0.0f}, 0.0f, {0, 0, 0}, {0, 0, 0}},
      {"loop of frames 10 to 70 lasts 2 s", fromTen, {1.0f}, 1.0f, {3, 0, 0}, {0, 0, 0}},
      {"later segment", threeKeys, {1.5f}, 1.5f, {3, 3, 0}, {0, 0, 0}},
      {"segment boundary", threeKeys, {1.0f}, 1.0f, {3, 0, 0}, {0, 0, 0}},
  };
  for (const LoopCase& c : cases) {
    CameraAnimation animation;
    animation.keyframes = c.keyframes;
    // The steps are applied one at a time because both the clock and the wrap are carried from one
    // update to the next.
    for (float dt : c.steps) {
      animation.update(dt);
    }
    EXPECT_NEAR(animation.time, c.time, 1e-5f) << c.what;
    expectVec3Near(animation.currentPosition, c.position, std::string(c.what) + " position");
    expectVec3Near(animation.currentRotation, c.rotation, std::string(c.what) + " rotation");
  }
}

// Without a segment to interpolate, update changes nothing: the clock stays at 0 and the pose at
// zero, not at the single keyframe's {5, 5, 5}.
TEST(CameraAnimation, FewerThanTwoKeyframesNeverChange) {
  for (size_t count : {0u, 1u}) {
    CameraAnimation animation;
    animation.keyframes.assign(count, keyframe(12, {5, 5, 5}, {1, 1, 1}));
    animation.update(0.5f);
    EXPECT_EQ(animation.time, 0.0f) << count;
    EXPECT_EQ(animation.currentPosition, glm::vec3(0.0f)) << count;
    EXPECT_EQ(animation.currentRotation, glm::vec3(0.0f)) << count;
  }
}

// Two keyframes on one frame make a segment of length zero, where the usual fraction would divide
// by zero. The pose of the earlier one is expected instead.
TEST(CameraAnimation, KeyframesOnOneFrameNumberHoldTheEarlierPose) {
  struct HoldCase {
    const char* what;
    std::vector<CameraKeyframe> keyframes;
    float dt;
    glm::vec3 position;
  };
  // With every keyframe on frame 5 the whole loop has length zero, so wrapping the time by it must
  // not yield a NaN either. In the last case 1 s is frame 30, where the first segment already
  // ends, so {3, 0, 0} wins over {5, 0, 0}.
  const std::vector<HoldCase> cases = {
      {"first two share frame 0",
       {keyframe(0, {1, 0, 0}), keyframe(0, {2, 0, 0}), keyframe(60, {3, 0, 0})},
       0.0f,
       {1, 0, 0}},
      {"all on one frame", {keyframe(5, {1, 0, 0}), keyframe(5, {2, 0, 0})}, 0.7f, {1, 0, 0}},
      // The first segment that contains frame 30 ends there.
      {"middle pair shares frame 30",
       {keyframe(0, {0, 0, 0}), keyframe(30, {3, 0, 0}), keyframe(30, {5, 0, 0}),
        keyframe(60, {6, 0, 0})},
       1.0f,
       {3, 0, 0}},
  };
  for (const HoldCase& c : cases) {
    CameraAnimation animation;
    animation.keyframes = c.keyframes;
    animation.update(c.dt);
    // The second update adds no time but works from the clock the first one left, so a broken time
    // value would show up here.
    animation.update(0.0f);
    EXPECT_TRUE(std::isfinite(animation.time)) << c.what;
    expectVec3Near(animation.currentPosition, c.position, c.what);
  }
}

// Two kinds of error are expected: a missing section or keyframe entry is reported by name
// together with the file's path, while a value of the wrong type surfaces as the JSON library's
// own exception.
TEST(CameraAnimation, MalformedFilesThrowNamingTheKey) {
  // These two are pieces of JSON that the cases below splice into complete documents; raw strings
  // spare the escaped quotes.
  const std::string params = R"("camera_params": {"fovy": 1, "aspect": 1, "near": 1, "far": 2})";
  const std::string frame = R"("frame": 1, "location": [1, 2, 3], "rotation_euler": [0, 0, 0])";
  struct ErrorCase {
    const char* name;
    std::string text;
    std::string message; // a part of the message
  };
  // Keyframes are counted from zero, so the second one lacking a location is reported as keyframe
  // 1. A missing "far" and the missing third number of a short location both read as null, which
  // gives a type error and no key name.
  const std::vector<ErrorCase> cases = {
      {"no_params", R"({"keyframes": []})", R"(has no "camera_params")"},
      {"no_keyframes", "{" + params + "}", R"(has no "keyframes")"},
      {"no_frame",
       "{" + params + R"(, "keyframes": [{"location": [1, 2, 3], "rotation_euler": [0, 0, 0]}]})",
       R"(keyframe 0 has no "frame")"},
      {"no_location",
       "{" + params + R"(, "keyframes": [{)" + frame +
           R"(}, {"frame": 2, "rotation_euler": [0, 0, 0]}]})",
       R"(keyframe 1 has no "location")"},
      {"no_rotation", "{" + params + R"(, "keyframes": [{"frame": 2, "location": [0, 0, 0]}]})",
       R"(keyframe 0 has no "rotation_euler")"},
      {"root_array", "[]", R"(has no "camera_params")"},
      {"fovy_string",
       R"({"camera_params": {"fovy": "wide", "aspect": 1, "near": 1, "far": 2}, "keyframes": []})",
       "type must be number, but is string"},
      {"far_missing", R"({"camera_params": {"fovy": 1, "aspect": 1, "near": 1}, "keyframes": []})",
       "type must be number, but is null"},
      {"keyframes_object", "{" + params + R"(, "keyframes": {}})",
       "type must be array, but is object"},
      {"short_location",
       "{" + params +
           R"(, "keyframes": [{"frame": 1, "location": [1, 2], "rotation_euler": [0, 0, 0]}]})",
       "type must be number, but is null"},
      {"frame_string",
       "{" + params +
           R"(, "keyframes": [{"frame": "one", "location": [1, 2, 3], "rotation_euler": [0, 0, 0]}]})",
       "type must be number, but is string"},
  };
  for (const ErrorCase& c : cases) {
    const std::string path = writeTempJson(c.name, c.text);
    CameraAnimation animation;
    try {
      animation.load(path);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const std::exception& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
      // The library's exceptions know nothing of the file, so only the other errors have to
      // contain its path.
      if (dynamic_cast<const nlohmann::json::exception*>(&e) == nullptr) {
        EXPECT_NE(message.find(path), std::string::npos) << c.name << ": " << message;
      }
    }
  }
}

// The projection comes from the file's parameters and the view from its last keyframe, before any
// update has run.
TEST_F(CameraTest, InitSetsProjectionAndViewFromTheLastKeyframe) {
  Camera camera;
  EXPECT_EQ(initCapturingStderr(camera, kCameraFile), "");

  const float t = std::tan(0.8f / 2.0f);
  // The matrix is written out by hand so that its conventions are checked too: y is flipped, the
  // camera looks along -z, and depth runs from 0 at the near plane to 1 at the far plane. For
  // example, z = -0.1 gives a clip depth of 0, and z = -500 gives 500 with w = 500.
  glm::mat4 expected(0.0f);
  expected[0][0] = 1.0f / (1.5f * t);
  expected[1][1] = -1.0f / t;
  expected[2][2] = 500.0f / (0.1f - 500.0f);
  expected[2][3] = -1.0f;
  expected[3][2] = -(500.0f * 0.1f) / (500.0f - 0.1f);
  expectMat4Near(camera.projection, expected, "projection");

  // The last keyframe's eye maps to the origin and its rotation is undone.
  const glm::vec3 eye(1.5f, 2.0f, 3.0f);
  const glm::quat rotation(glm::vec3(0.2f, 0.4f, 0.6f));
  expectMat4Near(camera.view,
                 glm::inverse(glm::translate(glm::mat4(1.0f), eye) * glm::mat4_cast(rotation)),
                 "view");
  expectVec3Near(glm::vec3(camera.view * glm::vec4(eye, 1.0f)), glm::vec3(0.0f), "eye in view");
  // Init takes only the view from the keyframe. The position keeps its starting value, not the eye
  // (1.5, 2, 3), until an update sets it.
  EXPECT_EQ(camera.position, glm::vec3(0, 0, 3));
  EXPECT_EQ(camera.moveSpeed, 4.0f);

  // A window's own proportions replace the file's aspect only; field of view and planes stay.
  camera.setAspect(800.0f / 600.0f);
  // The aspect enters only this element, so the rest of the expected matrix stays as computed
  // above.
  expected[0][0] = 1.0f / (800.0f / 600.0f * t);
  expectMat4Near(camera.projection, expected, "projection of an 800x600 window");
  // An aspect that is zero, negative, infinite or not a number is ignored and the last usable
  // projection stays. Zero, for one, would otherwise end up as a divisor.
  for (float unusable : {0.0f, -1.0f, std::numeric_limits<float>::infinity(),
                         std::numeric_limits<float>::quiet_NaN()}) {
    camera.setAspect(unusable);
    expectMat4Near(camera.projection, expected, "projection after an unusable aspect");
  }
}

// The three ways to end up without keyframes are an empty list, a missing file and broken JSON.
// All lead to the same warning, but only the first has parameters to build a projection from.
TEST_F(CameraTest, InitWithoutKeyframesWarnsAndKeepsTheIdentityView) {
  const std::string noKeyframes = writeTempJson(
      "empty_keyframes",
      R"({"camera_params": {"fovy": 1, "aspect": 2, "near": 1, "far": 11}, "keyframes": []})");
  // The text stops right after a key, so the parser fails before it has any value.
  const std::string notJson = writeTempJson("not_json", "{\"camera_params\": ");
  const std::string missing = kDataDir + "/camera/missing.json";
  struct NoKeyframeCase {
    std::string path;
    std::string messagePrefix; // what load writes before the warning
    bool projectionFromFile;
  };
  // The entry for broken JSON ends inside the library's error text, so its details are not
  // compared.
  const std::vector<NoKeyframeCase> cases = {
      {noKeyframes, "", true},
      {missing, "Error: cannot open camera animation file: " + missing + "\n", false},
      {notJson,
       "Error: failed to parse JSON from " + notJson + " \xEF\xBF\xBD [json.exception.parse_error",
       false},
  };
  for (const NoKeyframeCase& c : cases) {
    InputManager::instance().resetForTesting();
    Camera camera;
    const std::string output = initCapturingStderr(camera, c.path);
    // Searching backwards from position 0 tests for a prefix; the empty prefix of the first case
    // always matches.
    EXPECT_EQ(output.rfind(c.messagePrefix, 0), 0u) << output;
    const std::string warning = "Warning: no keyframes loaded!\n";
    // Keeps the subtraction below from wrapping around when the output is shorter than the
    // warning.
    ASSERT_GE(output.size(), warning.size());
    // The warning has to be the last thing written, after the error from loading.
    EXPECT_EQ(output.substr(output.size() - warning.size()), warning) << output;
    EXPECT_EQ(camera.view, glm::mat4(1.0f)) << c.path;
    if (c.projectionFromFile) {
      // With a field of view of 1 rad the half angle is 0.5, and the aspect of 2 halves the x
      // scale to about 0.915. The depth scale is 11 / (1 - 11) = -1.1.
      EXPECT_NEAR(camera.projection[0][0], 1.0f / (2.0f * std::tan(0.5f)), 1e-5f);
      EXPECT_NEAR(camera.projection[2][2], 11.0f / (1.0f - 11.0f), 1e-5f);
    }
    // With fewer than two keyframes the path sits still at the origin.
    camera.update(0.25f);
    EXPECT_EQ(camera.position, glm::vec3(0.0f)) << c.path;
    EXPECT_EQ(camera.view, glm::mat4(1.0f)) << c.path;
  }
}

TEST_F(CameraTest, PathModeFollowsTheAnimationAndIgnoresInput) {
  Camera camera;
  initCapturingStderr(camera, kCameraFile);
  InputManager& input = InputManager::instance();
  // A held W and a cursor jump of (300, 200) between two input frames would move and turn a camera
  // in free flight. The first cursor position only sets the reference.
  input.keyPressed(kW);
  input.cursorMoved(0, 0);
  input.update();
  input.cursorMoved(300, 200);
  input.update();

  camera.update(0.5f); // frame 15 of the segment 0..30
  // Half way between the origin and the second keyframe at (3, 6, -9).
  expectVec3Near(camera.position, glm::vec3(1.5f, 3.0f, -4.5f), "position");
  // Euler angles (x, y, z) mean Rz * Ry * Rx.
  const glm::vec3 euler = camera.animation.currentRotation;
  const glm::quat expected = glm::angleAxis(euler.z, glm::vec3(0, 0, 1)) *
                             glm::angleAxis(euler.y, glm::vec3(0, 1, 0)) *
                             glm::angleAxis(euler.x, glm::vec3(1, 0, 0));
  // A quaternion and its negative describe the same rotation, so only the size of the dot product
  // counts.
  EXPECT_NEAR(std::abs(glm::dot(camera.orientation, expected)), 1.0f, 1e-6f);
  expectMat4Near(camera.view,
                 glm::inverse(glm::translate(glm::mat4(1.0f), camera.position) *
                              glm::mat4_cast(camera.orientation)),
                 "view");
  // Pitch and yaw belong to free flight, so neither the path nor the mouse may change them here.
  EXPECT_EQ(camera.pitch, 0.0f);
  EXPECT_EQ(camera.yaw, 0.0f);
}

// A key moves the camera by speed times dt, here 4 * 0.5 = 2 units. Opposite keys cancel out, and
// a combination is not normalised: W, D and Q together give (2, 2, -2), which is longer than 2.
TEST_F(CameraTest, FreeFlightKeysMoveInTheCameraFrame) {
  struct MoveCase {
    std::vector<int> keys;
    glm::vec3 offset; // with yaw and pitch 0, speed 4 and dt 0.5
  };
  const std::vector<MoveCase> cases = {
      {{kW}, {0, 0, -2}}, {{kS}, {0, 0, 2}},  {{kA}, {-2, 0, 0}},    {{kD}, {2, 0, 0}},
      {{kQ}, {0, 2, 0}},  {{kE}, {0, -2, 0}}, {{kW, kS}, {0, 0, 0}}, {{kW, kD, kQ}, {2, 2, -2}},
  };
  for (const MoveCase& c : cases) {
    // Keys held for the previous case would otherwise still be down and add to this one's
    // movement.
    InputManager::instance().resetForTesting();
    Camera camera;
    initCapturingStderr(camera, kCameraFile);
    tap(kF1);
    // Cameras start on the path, where the movement keys have no effect, so the case is pointless
    // unless the toggle worked.
    ASSERT_TRUE(camera.freeFly);
    for (int key : c.keys) {
      InputManager::instance().keyPressed(key);
    }
    // The offsets are measured from here because the camera does not start at the origin.
    const glm::vec3 start = camera.position;
    camera.update(0.5f);
    expectVec3Near(camera.position - start, c.offset, "move");
    // The view shows the position from before this frame's movement.
    expectVec3Near(glm::vec3(camera.view * glm::vec4(start, 1.0f)), glm::vec3(0.0f), "view eye");
  }
}

// The turn is 0.7 rad per unit of cursor movement and second: 10 * 0.1 * 0.7 = 0.7. Moving right
// increases yaw and moving down decreases pitch.
TEST_F(CameraTest, FreeFlightLookFollowsTheMouseAndClampsPitch) {
  struct LookCase {
    float dx, dy, dt;
    float yaw, pitch;
  };
  // This is 75 degrees in radians. A cursor movement of 40 would give 2.8 rad, so it is cut off
  // here, with the sign kept for looking down.
  const float maxPitch = 1.3089969f;
  const std::vector<LookCase> cases = {
      {10, 0, 0.1f, 0.7f, 0.0f},      {-10, 0, 0.1f, -0.7f, 0.0f},
      {0, 10, 0.1f, 0.0f, -0.7f}, // cursor down looks down
      {0, -10, 0.1f, 0.0f, 0.7f},     {0, -40, 0.1f, 0.0f, maxPitch},
      {0, 40, 0.1f, 0.0f, -maxPitch}, {1000, 0, 0.1f, 70.0f, 0.0f}, // yaw is not wrapped
  };
  for (const LookCase& c : cases) {
    InputManager& input = InputManager::instance();
    input.resetForTesting();
    Camera camera;
    initCapturingStderr(camera, kCameraFile);
    tap(kF1);
    // The starting point is away from zero, so a camera that used the cursor's position in place
    // of its movement would fail.
    input.cursorMoved(500, 500);
    input.update(); // the first frame reports no movement
    input.cursorMoved(500 + c.dx, 500 + c.dy);
    input.update();
    camera.update(c.dt);
    EXPECT_NEAR(camera.yaw, c.yaw, 1e-4f) << c.dx << "," << c.dy;
    EXPECT_NEAR(camera.pitch, c.pitch, 1e-6f) << c.dx << "," << c.dy;
  }
}

// The expected quaternion is a turn by -yaw about y multiplied by a turn by pitch about x. The
// sign is negative because a positive yaw looks to the right, while a positive rotation about y
// turns -z to the left.
TEST_F(CameraTest, FreeFlightOrientationIsYawThenPitch) {
  Camera camera;
  initCapturingStderr(camera, kCameraFile);
  tap(kF1);
  camera.yaw = 0.9f;
  camera.pitch = -0.4f;
  // A step of zero rebuilds the orientation from the angles set above without moving the camera.
  camera.update(0.0f);
  const float p = camera.pitch, y = camera.yaw;
  EXPECT_NEAR(camera.orientation.x, std::sin(p / 2) * std::cos(y / 2), 1e-6f);
  EXPECT_NEAR(camera.orientation.y, -std::cos(p / 2) * std::sin(y / 2), 1e-6f);
  EXPECT_NEAR(camera.orientation.z, std::sin(p / 2) * std::sin(y / 2), 1e-6f);
  EXPECT_NEAR(camera.orientation.w, std::cos(p / 2) * std::cos(y / 2), 1e-6f);

  // W moves along the view direction, which yaw turns to the right (towards +x).
  InputManager::instance().keyPressed(kW);
  const glm::vec3 start = camera.position;
  camera.update(0.25f);
  const glm::vec3 forward = camera.orientation * glm::vec3(0, 0, -1);
  // The distance is 4 * 0.25 = 1 unit. No mouse movement was reported, so the orientation read
  // after the update is also the one used for the move.
  expectVec3Near(camera.position - start, forward * 1.0f, "forward");
  EXPECT_GT(forward.x, 0.0f);
}

// Period multiplies the speed by 1.5 and comma divides it: 4, 6, 9 going up, about 2.67 going
// down, and back to 4 after one of each.
TEST_F(CameraTest, SpeedKeysScaleTheFreeFlightSpeed) {
  struct SpeedCase {
    std::vector<int> taps;
    float speed;
  };
  const std::vector<SpeedCase> cases = {
      {{}, 4.0f},
      {{kPeriod}, 6.0f},
      {{kPeriod, kPeriod}, 9.0f},
      {{kComma}, 4.0f / 1.5f},
      {{kComma, kPeriod}, 4.0f},
  };
  for (const SpeedCase& c : cases) {
    InputManager::instance().resetForTesting();
    Camera camera;
    initCapturingStderr(camera, kCameraFile);
    // F1 is not tapped first, so the speed keys also have to work while the camera follows the
    // path.
    for (int key : c.taps) {
      tap(key);
    }
    EXPECT_NEAR(camera.moveSpeed, c.speed, 1e-5f) << c.taps.size() << " taps";
    // Holding the key does not repeat it.
    InputManager::instance().keyEvent(kPeriod, 2);
    EXPECT_NEAR(camera.moveSpeed, c.speed, 1e-5f);
  }
}

// Both modes share one animation clock. It reaches 0.5 s on the path, 1.0 s during free flight and
// 1.5 s after the return, so the camera rejoins the path where it would have been without the
// detour.
TEST_F(CameraTest, F1TogglesOnReleaseWhileTheClockKeepsRunning) {
  Camera camera;
  initCapturingStderr(camera, kCameraFile);
  camera.update(0.5f);
  const glm::vec3 animated = camera.position;

  InputManager::instance().keyPressed(kF1);
  EXPECT_FALSE(camera.freeFly); // switches on release
  InputManager::instance().keyReleased(kF1);
  ASSERT_TRUE(camera.freeFly);

  // Free flight starts at the last animated eye, looking along -z.
  camera.update(0.5f);
  // No movement key is held, so the position has to be exactly the animated one, although the path
  // itself has moved on.
  EXPECT_EQ(camera.position, animated);
  EXPECT_NEAR(camera.animation.time, 1.0f, 1e-6f);
  // The expected view has no rotation: free flight uses its own yaw and pitch, still zero, and
  // drops the path's rotation.
  expectMat4Near(camera.view, glm::inverse(glm::translate(glm::mat4(1.0f), animated)), "view");

  tap(kF1);
  ASSERT_FALSE(camera.freeFly);
  camera.update(0.5f); // 1.5 s: frame 45, a quarter into the segment 30..90
  // A quarter of the way from (3, 6, -9) to (1.5, 2, 3): x is 3 - 0.375, y is 6 - 1 and z is -9 +
  // 3.
  expectVec3Near(camera.position, glm::vec3(2.625f, 5.0f, -6.0f), "back on the path");
}

} // namespace

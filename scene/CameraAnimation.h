#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

// One pose of the exported camera path, 48 bytes.
struct CameraKeyframe {
  alignas(16) int32_t frame = 0;
  alignas(16) glm::vec3 location{0.0f};
  alignas(16) glm::vec3 rotationEuler{0.0f}; // radians, about x, then y, then z
};

static_assert(sizeof(CameraKeyframe) == 48);

// The keyframed camera path: location and Euler angles interpolated linearly, in a loop.
class CameraAnimation {
public:
  // Reads the camera file. Returns false after writing a message to std::cerr when the file
  // cannot be opened or is not valid JSON. A missing "camera_params" or "keyframes" key, or a
  // keyframe without "frame", "location" or "rotation_euler", throws std::runtime_error; values
  // of the wrong type throw the JSON library's type error.
  bool load(const std::string& path);

  // Advances the clock by dt seconds and interpolates the current pose. Needs two keyframes.
  void update(float dt);

  float fovY = 0.0f;
  float aspect = 0.0f;
  float nearPlane = 0.0f;
  float farPlane = 0.0f;
  std::vector<CameraKeyframe> keyframes;
  alignas(16) glm::vec3 currentPosition{0.0f};
  alignas(16) glm::vec3 currentRotation{0.0f};
  float time = 0.0f;
  float framesPerSecond = 30.0f;
};

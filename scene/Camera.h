#pragma once

#include <string>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "scene/CameraAnimation.h"

// The eye of the scene: follows the keyframed path, or flies freely under keyboard and mouse
// control after F1. init registers callbacks that point at this object, so a camera must not
// move or die while the InputManager can still run them.
class Camera {
public:
  // Loads the path, sets the projection and the first view and registers the camera's keys.
  void init(const std::string& path = "main_scene/camera.json");
  void update(float dt);
  // The projection for a window of this width / height, with the same field of view and clip
  // planes; a value that gives no usable projection is ignored.
  void setAspect(float aspect);

  float baseSpeed = 4.0f;
  float speedFactor = 1.5f;
  float mouseSensitivity = 0.7f;
  float maxPitch = 1.3089969f; // 75 degrees
  bool freeFly = false;
  alignas(16) glm::vec3 position{0.0f, 0.0f, 3.0f};
  float pitch = 0.0f;
  float yaw = 0.0f;
  glm::mat4 projection{1.0f};
  glm::mat4 view{1.0f};
  glm::quat orientation{1.0f, 0.0f, 0.0f, 0.0f};
  float moveSpeed = 4.0f;
  CameraAnimation animation;

private:
  // The lens of the projection: the camera file's where usable, otherwise the fallback's.
  float fovY = 0.0f;
  float nearPlane = 0.0f;
  float farPlane = 0.0f;
};

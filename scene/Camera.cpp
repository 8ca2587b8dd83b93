#include "scene/Camera.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/InputManager.h"
#include "platform/Keys.h"

namespace {

glm::mat4 viewFrom(const glm::vec3& eye, const glm::quat& rotation) {
  return glm::inverse(glm::translate(glm::mat4(1.0f), eye) * glm::mat4_cast(rotation));
}

float held(const InputManager& input, int key) {
  return input.isKeyDown(key) ? 1.0f : 0.0f;
}

// Right-handed, depth 0 to 1, y flipped for Vulkan.
glm::mat4 vulkanPerspective(float fovY, float aspect, float nearPlane, float farPlane) {
  glm::mat4 projection = glm::perspectiveRH_ZO(fovY, aspect, nearPlane, farPlane);
  projection[1][1] *= -1.0f;
  return projection;
}

bool isFinite(const glm::mat4& m) {
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      if (!std::isfinite(m[column][row])) {
        return false;
      }
    }
  }
  return true;
}

// Parameters that give a real perspective: anything else (a missing or unparsable file leaves
// all four at zero) would put non-numbers into every vertex position.
bool usableProjection(const CameraAnimation& a) {
  const float pi = 3.14159265f;
  return std::isfinite(a.fovY) && std::isfinite(a.aspect) && std::isfinite(a.nearPlane) &&
         std::isfinite(a.farPlane) && a.fovY > 0.0f && a.fovY < pi && a.aspect > 0.0f &&
         a.nearPlane > 0.0f && a.farPlane > a.nearPlane;
}

// Stands in for a camera file without a usable projection, so the scene is still drawn.
constexpr float kFallbackFovY = 0.8f;
constexpr float kFallbackAspect = 16.0f / 9.0f;
constexpr float kFallbackNear = 0.5f;
constexpr float kFallbackFar = 5000.0f;

} // namespace

void Camera::init(const std::string& path) {
  const bool loaded = animation.load(path);
  if (animation.keyframes.empty()) {
    std::cerr << "Warning: no keyframes loaded!\n";
  }

  // The camera file's aspect ratio, not the window's, unless a window asks for its own
  // (setAspect).
  bool usable = usableProjection(animation);
  if (usable) {
    projection = vulkanPerspective(animation.fovY, animation.aspect, animation.nearPlane,
                                   animation.farPlane);
    // Extreme but valid-looking values can still overflow (a tiny aspect times a tiny angle).
    usable = isFinite(projection);
  }
  if (usable) {
    fovY = animation.fovY;
    nearPlane = animation.nearPlane;
    farPlane = animation.farPlane;
  } else {
    if (loaded) {
      std::cerr << "Warning: unusable camera parameters in " << path
                << ", using the default projection\n";
    }
    fovY = kFallbackFovY;
    nearPlane = kFallbackNear;
    farPlane = kFallbackFar;
    projection = vulkanPerspective(fovY, kFallbackAspect, nearPlane, farPlane);
  }

  if (!animation.keyframes.empty()) {
    const CameraKeyframe& last = animation.keyframes.back();
    view = viewFrom(last.location, glm::quat(last.rotationEuler));
  } else {
    view = glm::mat4(1.0f);
  }

  InputManager& input = InputManager::instance();
  input.onRelease([this] { freeFly = !freeFly; }, Key::F1);
  input.onPress([this] { moveSpeed /= speedFactor; }, Key::Comma);
  input.onPress([this] { moveSpeed *= speedFactor; }, Key::Period);

  moveSpeed = baseSpeed;
}

void Camera::setAspect(float aspect) {
  if (!(aspect > 0.0f) || !std::isfinite(aspect)) {
    return;
  }
  const glm::mat4 candidate = vulkanPerspective(fovY, aspect, nearPlane, farPlane);
  if (isFinite(candidate)) {
    projection = candidate;
  }
}

void Camera::update(float dt) {
  animation.update(dt);

  if (!freeFly) {
    position = animation.currentPosition;
    orientation = glm::quat(animation.currentRotation);
    view = viewFrom(position, orientation);
    return;
  }

  orientation = glm::angleAxis(yaw, glm::vec3(0.0f, -1.0f, 0.0f)) *
                glm::angleAxis(pitch, glm::vec3(1.0f, 0.0f, 0.0f));
  // This frame's movement shows from the next frame on.
  view = viewFrom(position, orientation);

  const InputManager& input = InputManager::instance();
  // The camera looks along its local -z.
  const glm::vec3 move = glm::vec3(held(input, Key::D) - held(input, Key::A),
                                   held(input, Key::Q) - held(input, Key::E),
                                   held(input, Key::S) - held(input, Key::W)) *
                         moveSpeed * dt;
  position += orientation * move;

  const auto [dx, dy] = input.cursorDelta();
  yaw += mouseSensitivity * dx * dt;
  pitch = std::clamp(pitch - mouseSensitivity * dy * dt, -maxPitch, maxPitch);
}

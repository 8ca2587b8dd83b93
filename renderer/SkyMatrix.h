#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

// The sky turns with the camera but never moves with it: projection times the inverse of the
// camera's rotation, without its translation.
inline glm::mat4 skyMatrix(const glm::mat4& projection, const glm::quat& orientation) {
  return projection * glm::inverse(glm::mat4_cast(orientation));
}

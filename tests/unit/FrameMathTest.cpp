#include "renderer/SkyMatrix.h"
#include "scene/Camera.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace {

void expectNear(const glm::vec4& actual, const glm::vec4& expected) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(actual[i], expected[i], 1e-5f) << "component " << i;
  }
}

} // namespace

TEST(SkyMatrix, TurnsWithTheCameraButIgnoresItsPosition) {
  const glm::mat4 projection = glm::perspectiveRH_ZO(0.8f, 16.0f / 9.0f, 0.5f, 5000.0f);
  const glm::quat yawLeft = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0));

  // Looking along -z without rotation, a sky point straight ahead lands in the centre.
  const glm::vec4 ahead = skyMatrix(projection, glm::quat(1, 0, 0, 0)) * glm::vec4(0, 0, -8, 1);
  EXPECT_NEAR(ahead.x / ahead.w, 0.0f, 1e-6f);
  EXPECT_NEAR(ahead.y / ahead.w, 0.0f, 1e-6f);

  // Turned a quarter to the left, the camera looks along -x: that point is now centred.
  const glm::mat4 turned = skyMatrix(projection, yawLeft);
  const glm::vec4 left = turned * glm::vec4(-8, 0, 0, 1);
  EXPECT_NEAR(left.x / left.w, 0.0f, 1e-5f);
  EXPECT_NEAR(left.y / left.w, 0.0f, 1e-5f);
  EXPECT_GT(left.w, 0.0f);

  // The same rotation as a full view with a far-away eye gives the same sky matrix.
  const glm::mat4 view = glm::inverse(glm::translate(glm::mat4(1.0f), glm::vec3(500, 20, -900)) *
                                      glm::mat4_cast(yawLeft));
  glm::mat4 rotationOnly = view;
  rotationOnly[3] = glm::vec4(0, 0, 0, 1);
  expectNear(projection * rotationOnly * glm::vec4(1, 2, 3, 1), turned * glm::vec4(1, 2, 3, 1));
}

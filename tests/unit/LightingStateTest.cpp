/*
 * Checks the lighting values on the CPU, with no renderer involved. init() sets the colours, the
 * sun, the shadow projection and two point lights; update() then turns the lights about their
 * midpoint and builds the sun's view matrix, so init() has to come first. Expected matrices and
 * positions are worked out by hand here instead of being taken from the code under test.
 */
#include "scene/LightingState.h"

#include <cmath>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

namespace {

// The tolerance is absolute. Near z = -76 neighbouring floats are about 7.6e-6 apart, so positions
// there may be off by roughly one rounding step.
void expectVec4Near(const glm::vec4& actual, const glm::vec4& expected, const std::string& what) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " component " << i;
  }
}

TEST(LightingState, InitSetsTheSceneLights) {
  LightingState lighting;
  lighting.init();
  EXPECT_EQ(lighting.ambientColor, glm::vec4(1.0f));
  EXPECT_FLOAT_EQ(lighting.ambientStrength, 0.05f);
  EXPECT_EQ(lighting.sunColor, glm::vec4(0.878f, 0.785f, 0.644f, 1.0f));
  EXPECT_FLOAT_EQ(lighting.sunIntensity, 1.4f);
  // The fourth component takes part in the normalisation.
  const float length = std::sqrt(0.09f + 0.09f + 1.0f + 1.0f);
  expectVec4Near(lighting.sunDirection, glm::vec4(-0.3f, 0.3f, 1.0f, 1.0f) / length, "sun");
  // Stays the identity until the first update() computes it.
  EXPECT_EQ(lighting.lightView, glm::mat4(1.0f));

  ASSERT_EQ(lighting.pointLights.size(), 2u);
  struct LightCase {
    glm::vec4 position;
    glm::vec4 color;
  };
  // Red comes first and blue second; the orbit test indexes the lights in this order.
  const std::vector<LightCase> cases = {
      {{-12, 3, -80, 1}, {1, 0, 0, 1}},
      {{-12, 3, -72, 1}, {0, 0, 1, 1}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const PointLight& light = lighting.pointLights[i];
    EXPECT_EQ(light.position, cases[i].position) << i;
    EXPECT_EQ(light.color, cases[i].color) << i;
    EXPECT_FLOAT_EQ(light.constant, 1.0f);
    EXPECT_FLOAT_EQ(light.linear, 0.015f);
    EXPECT_FLOAT_EQ(light.quadratic, 0.05f);
    EXPECT_EQ(light.lightPad0, 0.0f);
    EXPECT_FLOAT_EQ(light.intensity, 1.0f);
  }
  // The midpoint of the two lights: z is (-80 + -72) / 2 = -76.
  EXPECT_EQ(lighting.orbitCenter, glm::vec4(-12, 3, -76, 1));
}

TEST(LightingState, ProjectionIsTheOrthographicShadowBox) {
  LightingState lighting;
  lighting.init();
  // glm indexes by column, then row. With half-extents of 128, near 8 and far 256, x and y scale
  // by 1/128, z scales by -1/(256 - 8) = -1/248, and the z offset is -8/248 = -1/31.
  glm::mat4 expected(0.0f);
  expected[0][0] = 1.0f / 128.0f;
  expected[1][1] = 1.0f / 128.0f;
  expected[2][2] = -1.0f / 248.0f;
  expected[3][2] = -1.0f / 31.0f;
  expected[3][3] = 1.0f;
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      EXPECT_NEAR(lighting.lightProjection[c][r], expected[c][r], 1e-7f) << c << "," << r;
    }
  }
  // Depth 0 at the near plane (8 units in front), 1 at the far plane (256), y not flipped.
  EXPECT_NEAR((lighting.lightProjection * glm::vec4(0, 0, -8, 1)).z, 0.0f, 1e-6f);
  EXPECT_NEAR((lighting.lightProjection * glm::vec4(0, 0, -256, 1)).z, 1.0f, 1e-6f);
  EXPECT_NEAR((lighting.lightProjection * glm::vec4(0, 128, -8, 1)).y, 1.0f, 1e-6f);
}

TEST(LightingState, PointLightsOrbitTheirMidpointAtOneRadianPerSecond) {
  struct OrbitCase {
    std::vector<float> steps;
    float angle;
  };
  // Three steps adding up to 1 must end where a single step of 1 does, so the angle accumulates
  // over updates. A step of 0 leaves the lights in place, and half a turn swaps them: red moves
  // from z = -80 to -72.
  const std::vector<OrbitCase> cases = {
      {{1.0f}, 1.0f},
      {{0.25f, 0.25f, 0.5f}, 1.0f},
      {{0.0f}, 0.0f},
      {{3.14159265f}, 3.14159265f},
  };
  for (const OrbitCase& c : cases) {
    LightingState lighting;
    lighting.init();
    for (float dt : c.steps) {
      lighting.update(glm::vec3(100.0f), dt);
    }
    const glm::vec4 center(-12, 3, -76, 1);
    // Red starts 4 units towards -z from the centre; a turn by a about +y takes (0, 0, -4) to
    // (-4 sin a, 0, -4 cos a).
    const glm::vec4 red = center + glm::vec4(-4 * std::sin(c.angle), 0, -4 * std::cos(c.angle), 0);
    // Blue stays opposite red, mirrored through the centre; w remains 2 * 1 - 1 = 1.
    const glm::vec4 blue = 2.0f * center - red;
    expectVec4Near(lighting.pointLights[0].position, red, "red after " + std::to_string(c.angle));
    expectVec4Near(lighting.pointLights[1].position, blue, "blue after " + std::to_string(c.angle));
    EXPECT_EQ(lighting.orbitCenter, center);
  }
}

TEST(LightingState, LightViewLooksAtTheOriginFromTheSun) {
  LightingState lighting;
  lighting.init();
  lighting.update(glm::vec3(0.0f), 0.016f);
  const glm::vec3 eye = glm::vec3(lighting.sunDirection) * 128.0f;
  // Closer than 128 because the fourth component took part in the normalisation.
  EXPECT_LT(glm::length(eye), 128.0f);
  // The squares of x, y and z sum to 1.18 and all four to 2.18, so the eye is about 94.2 units
  // from the origin.
  EXPECT_NEAR(glm::length(eye), 128.0f * std::sqrt(1.18f / 2.18f), 1e-3f);

  const glm::vec4 eyeInView = lighting.lightView * glm::vec4(eye, 1.0f);
  expectVec4Near(eyeInView, glm::vec4(0, 0, 0, 1), "eye");
  // The origin lies straight ahead (-z) at the eye's distance.
  const glm::vec4 originInView = lighting.lightView * glm::vec4(0, 0, 0, 1);
  expectVec4Near(originInView, glm::vec4(0, 0, -glm::length(eye), 1), "origin");
  // World up stays in the view's upper half-plane.
  EXPECT_GT((lighting.lightView * glm::vec4(0, 1, 0, 0)).y, 0.0f);
}

TEST(LightingState, ThirdPointLightIsReportedAndDropped) {
  LightingState lighting;
  lighting.init();
  // A copy, so that later changes to the stored lights would show up in the comparison.
  const std::vector<PointLight> before = lighting.pointLights;

  testing::internal::CaptureStderr();
  PointLight& extra = lighting.addPointLight(glm::vec3(1, 2, 3));
  // Over the limit the caller still gets a light it can write to, but one outside the list:
  // changing its colour must leave both stored lights as they were.
  extra.color = glm::vec4(0, 1, 0, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Point light limit exceeded!\n");

  ASSERT_EQ(lighting.pointLights.size(), 2u);
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(lighting.pointLights[i].position, before[i].position) << i;
    EXPECT_EQ(lighting.pointLights[i].color, before[i].color) << i;
  }
  EXPECT_EQ(extra.position, glm::vec4(1, 2, 3, 1));

  // init again starts over with exactly two lights and no message.
  testing::internal::CaptureStderr();
  // If init() added to the existing lights instead of replacing them, its own two would exceed the
  // limit and print the error.
  lighting.init();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(lighting.pointLights.size(), 2u);
}

} // namespace

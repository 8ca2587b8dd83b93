#include "scene/Bounds.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <string>

namespace {

// A unit cube (0 to 1 on each axis) moved to `at`, seen through a perspective camera at the
// origin looking down -z with a 90 degree field of view (the side planes are x = +-|z|, y =
// +-|z|), near 1 and far 100; or through the light's orthographic projection (x and y from -10
// to 10, depth 1 to 100), whose pass clamps depth.
struct Case {
  const char* what;
  glm::vec3 at;
  bool perspective;
  ClipPlanes planes;
  bool outside;
};

TEST(BoundsTest, ABoxIsLeftOutOnlyWhenItLiesWhollyOutsideOnePlane) {
  Bounds cube;
  cube.add({0.0f, 0.0f, 0.0f});
  cube.add({1.0f, 1.0f, 1.0f});
  const glm::mat4 camera = glm::perspectiveRH_ZO(glm::radians(90.0f), 1.0f, 1.0f, 100.0f);
  const glm::mat4 light = glm::orthoRH_ZO(-10.0f, 10.0f, -10.0f, 10.0f, 1.0f, 100.0f);
  const Case cases[] = {
      // At z = -50 the right plane is x = 50.
      {"in the middle of the view", {-0.5f, -0.5f, -50.0f}, true, ClipPlanes::All, false},
      {"just inside the right plane", {49.9f, -0.5f, -50.0f}, true, ClipPlanes::All, false},
      {"across the right plane", {49.5f, -0.5f, -50.0f}, true, ClipPlanes::All, false},
      {"just outside the right plane", {50.1f, -0.5f, -50.0f}, true, ClipPlanes::All, true},
      {"just inside the near plane", {-0.5f, -0.5f, -2.05f}, true, ClipPlanes::All, false},
      {"just before the near plane", {-0.5f, -0.5f, -0.99f}, true, ClipPlanes::All, true},
      {"behind the eye", {-0.5f, -0.5f, 5.0f}, true, ClipPlanes::All, true},
      {"around the eye, all before the near plane",
       {-0.5f, -0.5f, -0.5f},
       true,
       ClipPlanes::All,
       true},
      {"across the far plane", {-0.5f, -0.5f, -100.5f}, true, ClipPlanes::All, false},
      {"just beyond the far plane", {-0.5f, -0.5f, -101.1f}, true, ClipPlanes::All, true},
      {"just outside the light's left side",
       {-11.1f, 0.0f, -50.0f},
       false,
       ClipPlanes::Sides,
       true},
      {"just inside the light's left side",
       {-10.9f, 0.0f, -50.0f},
       false,
       ClipPlanes::Sides,
       false},
      {"before the light's near plane, clamped",
       {0.0f, 0.0f, 5.0f},
       false,
       ClipPlanes::Sides,
       false},
      {"beyond the light's far plane, clamped",
       {0.0f, 0.0f, -200.0f},
       false,
       ClipPlanes::Sides,
       false},
      {"beyond the light's far plane, clipped",
       {0.0f, 0.0f, -200.0f},
       false,
       ClipPlanes::All,
       true},
  };
  for (const Case& c : cases) {
    const glm::mat4 clipFromModel =
        (c.perspective ? camera : light) * glm::translate(glm::mat4(1.0f), c.at);
    EXPECT_EQ(outsideClipVolume(clipFromModel, cube, c.planes), c.outside) << c.what;
  }
  EXPECT_TRUE(outsideClipVolume(camera, Bounds{})) << "a model without vertices";
}

// A placed model: its box is taken through the model's placement first, then the camera. A long
// box (0 to 20 along x) turned a quarter about y points along -z, then moved into the view or
// beside it, under a perspective view from a camera that stands back from the origin.
TEST(BoundsTest, APlacedModelIsTestedWhereItStands) {
  Bounds beam;
  beam.add({0.0f, -0.5f, -0.5f});
  beam.add({20.0f, 0.5f, 0.5f});
  const glm::mat4 viewProjection =
      glm::perspectiveRH_ZO(glm::radians(90.0f), 16.0f / 9.0f, 0.5f, 500.0f) *
      glm::lookAtRH(glm::vec3(0.0f, 2.0f, 10.0f), glm::vec3(0.0f, 2.0f, 0.0f), {0.0f, 1.0f, 0.0f});
  const glm::mat4 turned = glm::rotate(glm::mat4(1.0f), glm::radians(90.0f), {0.0f, 1.0f, 0.0f});
  struct Placed {
    const char* what;
    glm::vec3 at;
    bool outside;
  };
  const Placed cases[] = {
      {"ahead of the camera", {3.0f, 1.0f, -20.0f}, false},
      {"far to its right", {300.0f, 1.0f, -20.0f}, true},
      {"behind it", {0.0f, 1.0f, 40.0f}, true},
      {"high above it", {0.0f, 200.0f, -20.0f}, true},
  };
  for (const Placed& c : cases) {
    const glm::mat4 model = glm::translate(glm::mat4(1.0f), c.at) * turned;
    EXPECT_EQ(outsideView(viewProjection, model, beam), c.outside) << c.what;
  }
}

} // namespace

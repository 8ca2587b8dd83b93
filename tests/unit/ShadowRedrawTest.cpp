#include "renderer/ShadowRedraw.h"

#include <glm/gtc/matrix_transform.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The shadow pass draws when the map has never been drawn or one of its inputs differs from
// those it was last drawn with, and at no other time.
TEST(ShadowRedrawTest, DrawsOnlyWhenAnInputChanged) {
  const ShadowInputs drawnWith{
      3, 17, {glm::mat4(1.0f), glm::translate(glm::mat4(1.0f), {1, 2, 3})}};
  struct Case {
    const char* name;
    std::function<void(ShadowInputs&)> change;
    bool drawn;
  };
  const Case cases[] = {
      {"nothing changed", [](ShadowInputs&) {}, false},
      {"pipeline swapped", [](ShadowInputs& in) { in.pipelineGeneration = 18; }, true},
      {"map remade", [](ShadowInputs& in) { in.mapGeneration = 4; }, true},
      {"caster moved",
       [](ShadowInputs& in) {
         in.casters[1] = glm::translate(in.casters[1], {0, 0.001f, 0});
       },
       true},
      {"caster added", [](ShadowInputs& in) { in.casters.push_back(glm::mat4(1.0f)); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShadowRedraw redraw;
    EXPECT_TRUE(redraw.needed(drawnWith)) << "never drawn";
    redraw.drawn(drawnWith);
    ShadowInputs now = drawnWith;
    c.change(now);
    EXPECT_EQ(redraw.needed(now), c.drawn);
    redraw.drawn(now);
    EXPECT_FALSE(redraw.needed(now)) << "drawn with the new inputs";
  }
}

} // namespace

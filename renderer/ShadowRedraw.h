#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <utility>
#include <vector>

// When the shadow pass must draw: the light and the casters are static, so a map once drawn
// holds the same depths every later pass would write. It is drawn again only into a map made
// anew (its generation changes: another size, or a rebuild that remade it, starts out cleared)
// or when a caster's light-space matrix differs from the one it was drawn with.
class ShadowRedraw {
public:
  // casters: each caster's light space times model, in drawing order.
  bool needed(uint32_t mapGeneration, const std::vector<glm::mat4>& casters) const {
    return mapGeneration != drawnGeneration || casters != drawnCasters;
  }
  void drawn(uint32_t mapGeneration, std::vector<glm::mat4> casters) {
    drawnGeneration = mapGeneration;
    drawnCasters = std::move(casters);
  }

private:
  // ShadowMap generations count from 1: none drawn yet.
  uint32_t drawnGeneration = 0;
  std::vector<glm::mat4> drawnCasters;
};

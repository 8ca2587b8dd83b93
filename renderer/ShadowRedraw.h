#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

// What the shadow map's depths follow: the map they are written into, the pipeline (its shaders)
// that writes them and where each caster stands in light space.
struct ShadowInputs {
  // ShadowMap::generation(): another size, or a rebuild that remade the map, starts out cleared.
  uint32_t mapGeneration = 0;
  // GraphicsPipeline::generation() of the shadow pipeline: a live reload swaps in other shaders.
  uint64_t pipelineGeneration = 0;
  // Each caster's light space times model, in drawing order.
  std::vector<glm::mat4> casters;

  bool operator==(const ShadowInputs&) const = default;
};

// When the shadow pass must draw: the light and the casters are static, so a map once drawn
// holds the same depths every later pass would write. It is drawn again only when one of its
// inputs differs from those it was drawn with.
class ShadowRedraw {
public:
  bool needed(const ShadowInputs& now) const { return !drawnWith || *drawnWith != now; }
  void drawn(ShadowInputs inputs) { drawnWith = std::move(inputs); }

private:
  std::optional<ShadowInputs> drawnWith;
};

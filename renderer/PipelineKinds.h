#pragma once

#include "platform/QualitySettings.h"
#include "vulkan/Constants.h"

#include <cstdint>
#include <vector>

// A pipeline kind as debug names and messages call it ("terrain wireframe pipeline").
inline const char* pipelineKindName(PipelineKind kind) {
  switch (kind) {
  case PipelineKind::Standard:
    return "objects";
  case PipelineKind::Skybox:
    return "sky";
  case PipelineKind::Terrain:
    return "terrain";
  case PipelineKind::TerrainWireframe:
    return "terrain wireframe";
  case PipelineKind::ShadowStandard:
    return "shadow";
  case PipelineKind::Particles:
    return "particles";
  }
  return "unknown";
}

// The words a kind's fragment stage takes for its specialisation constants under the quality
// settings: the terrain's sand detail (constant 0, a bool); none for the other kinds.
inline std::vector<uint32_t> fragmentConstantsFor(PipelineKind kind,
                                                  const QualitySettings& quality) {
  if (kind == PipelineKind::Terrain || kind == PipelineKind::TerrainWireframe) {
    return {quality.sandDetail ? 1u : 0u};
  }
  return {};
}

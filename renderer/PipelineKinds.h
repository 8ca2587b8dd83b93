#pragma once

#include "platform/QualitySettings.h"
#include "shared_constants.h"
#include "vulkan/Constants.h"

#include <algorithm>
#include <bit>
#include <cmath>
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

// How many of each emitter's particles are simulated and drawn under the quality settings.
inline uint32_t simulatedParticles(const QualitySettings& quality) {
  const auto share = static_cast<uint32_t>(std::lround(quality.particleDetail * kParticleCount));
  return std::clamp(share, 1u, kParticleCount);
}

// The words a kind's fragment stage takes for its specialisation constants under the quality
// settings: the terrain's sand detail (constant 0, a bool), the share of the particles drawn
// (constant 0, a float); none for the other kinds.
inline std::vector<uint32_t> fragmentConstantsFor(PipelineKind kind,
                                                  const QualitySettings& quality) {
  switch (kind) {
  case PipelineKind::Terrain:
  case PipelineKind::TerrainWireframe:
    return {quality.sandDetail ? 1u : 0u};
  case PipelineKind::Particles:
    return {std::bit_cast<uint32_t>(static_cast<float>(simulatedParticles(quality)) /
                                    static_cast<float>(kParticleCount))};
  default:
    return {};
  }
}

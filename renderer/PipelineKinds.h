#pragma once

#include "vulkan/Constants.h"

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

#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <vector>

// The terrain's flat patch grid on the ground plane: one (x, z) vertex per grid point and four
// indices per quad patch. Pure data, so it can be checked without a device.
struct TerrainGrid {
  std::vector<glm::vec2> vertices;
  std::vector<uint32_t> indices;
  float cellSize = 0.0f;
};

// A square of side size centred on the origin, split into (subdivisions + 1)^2 patches. Rows run
// along z and columns along x; each patch lists its corners as (i, j), (i, j + 1), (i + 1, j),
// (i + 1, j + 1). Negative subdivisions throw.
TerrainGrid makeTerrainGrid(float size, int32_t subdivisions);

/*
 * Lays out a flat square of quad patches, vertices and corner indices together, in one row-by-row
 * pass.
 */
#include "scene/TerrainGrid.h"

#include <stdexcept>

TerrainGrid makeTerrainGrid(float size, int32_t subdivisions) {
  if (subdivisions < 0) {
    throw std::runtime_error("Terrain subdivisions must not be negative!");
  }
  const uint32_t n = static_cast<uint32_t>(subdivisions);
  // With size 4 and one subdivision, side is 3, cells is 2 and coordinates run -2, 0, 2.
  const uint32_t side = n + 2;
  const float cells = static_cast<float>(n + 1);
  TerrainGrid grid;
  grid.vertices.reserve(static_cast<size_t>(side) * side);
  grid.indices.reserve(static_cast<size_t>(4) * (n + 1) * (n + 1));
  for (uint32_t i = 0; i < side; ++i) {
    for (uint32_t j = 0; j < side; ++j) {
      const float x = (static_cast<float>(j) / cells - 0.5f) * size;
      const float z = (static_cast<float>(i) / cells - 0.5f) * size;
      grid.vertices.emplace_back(x, z);
      // The last row and column start no patch, which keeps c + side + 1 within the grid.
      if (i <= n && j <= n) {
        const uint32_t c = i * side + j;
        grid.indices.insert(grid.indices.end(), {c, c + 1, c + side, c + side + 1});
      }
    }
  }
  grid.cellSize = size / cells;
  return grid;
}

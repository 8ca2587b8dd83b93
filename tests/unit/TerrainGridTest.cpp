/*
 * Checks the grid generator and the Terrain object built from it. The grid test compares each
 * table case with its expected counts, then walks the vertices and the patches with rules that
 * hold for a grid of any size, so the large case needs no written-out lists. The Terrain tests
 * pass null for the first two constructor arguments and need no graphics device: one reads back
 * what the constructor set, the other points the mapped frame pointers at plain memory and
 * inspects what update() wrote there.
 */
#include "scene/TerrainGrid.h"
#include "scene/Camera.h"
#include "scene/LightingState.h"
#include "scene/Terrain.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The expected numbers follow from side = subdivisions + 2 vertices per edge: side * side
// vertices, 4 * (side - 1) * (side - 1) indices, and a cell of size / (side - 1). With 127
// subdivisions side is 129, which gives 16641 vertices, 65536 indices and 4096 / 128 = 32.
struct GridCase {
  std::string name;
  float size;
  int32_t subdivisions;
  size_t vertexCount;
  size_t indexCount;
  float cellSize;
  // Checked in full when not empty.
  std::vector<glm::vec2> vertices;
  std::vector<uint32_t> indices;
};

const std::vector<GridCase> kGridCases = {
    {"single patch",
     10.0f,
     0,
     4,
     4,
     10.0f,
     {{-5.0f, -5.0f}, {5.0f, -5.0f}, {-5.0f, 5.0f}, {5.0f, 5.0f}},
     {0, 1, 2, 3}},
    {"two by two",
     2.0f,
     1,
     9,
     16,
     1.0f,
     {{-1.0f, -1.0f},
      {0.0f, -1.0f},
      {1.0f, -1.0f},
      {-1.0f, 0.0f},
      {0.0f, 0.0f},
      {1.0f, 0.0f},
      {-1.0f, 1.0f},
      {0.0f, 1.0f},
      {1.0f, 1.0f}},
     {0, 1, 3, 4, 1, 2, 4, 5, 3, 4, 6, 7, 4, 5, 7, 8}},
    {"program terrain", 4096.0f, 127, 16641, 65536, 32.0f, {}, {}},
};

} // namespace

TEST(TerrainGrid, Layout) {
  for (const GridCase& c : kGridCases) {
    SCOPED_TRACE(c.name);
    const TerrainGrid grid = makeTerrainGrid(c.size, c.subdivisions);
    // The sizes are asserted, not just expected, because the loops below index by them; a wrong
    // count must end the test before a read past the end.
    ASSERT_EQ(grid.vertices.size(), c.vertexCount);
    ASSERT_EQ(grid.indices.size(), c.indexCount);
    EXPECT_FLOAT_EQ(grid.cellSize, c.cellSize);
    if (!c.vertices.empty()) {
      EXPECT_EQ(grid.vertices, c.vertices);
    }
    if (!c.indices.empty()) {
      EXPECT_EQ(grid.indices, c.indices);
    }

    // Row i runs along z, column j along x, from -size/2 to +size/2 in steps of cellSize.
    const uint32_t side = static_cast<uint32_t>(c.subdivisions) + 2;
    const float half = c.size / 2.0f;
    for (uint32_t i = 0; i < side; ++i) {
      for (uint32_t j = 0; j < side; ++j) {
        const glm::vec2 v = grid.vertices[i * side + j];
        // In the two by two case i = 1, j = 2 is vertex 1 * 3 + 2 = 5, at x = -1 + 2 = 1 and y =
        // -1 + 1 = 0.
        ASSERT_FLOAT_EQ(v.x, -half + static_cast<float>(j) * c.cellSize) << i << "," << j;
        ASSERT_FLOAT_EQ(v.y, -half + static_cast<float>(i) * c.cellSize) << i << "," << j;
      }
    }

    // Every patch is one grid cell in the order (i, j), (i, j + 1), (i + 1, j), (i + 1, j + 1),
    // and every cell appears exactly once.
    std::set<uint32_t> corners;
    for (size_t p = 0; p < grid.indices.size(); p += 4) {
      const uint32_t c0 = grid.indices[p];
      // A patch starting in the last column would take its right-hand corners from the start of
      // the next row. The bound on the fourth corner below rules out the last row in the same way.
      ASSERT_LT(c0 % side, side - 1) << "patch " << p / 4 << " starts in the last column";
      ASSERT_EQ(grid.indices[p + 1], c0 + 1);
      ASSERT_EQ(grid.indices[p + 2], c0 + side);
      ASSERT_EQ(grid.indices[p + 3], c0 + side + 1);
      ASSERT_LT(grid.indices[p + 3], grid.vertices.size());
      corners.insert(c0);
    }
    // The set drops duplicates, so equal counts mean that no cell came twice. As the number of
    // patches equals the number of cells, none is left out either.
    EXPECT_EQ(corners.size(), grid.indices.size() / 4);
  }
}

TEST(TerrainGrid, NegativeSubdivisionsThrow) {
  EXPECT_THROW(makeTerrainGrid(4096.0f, -1), std::runtime_error);
}

TEST(Terrain, ConstructionSetsGridAndBlocks) {
  const Terrain terrain(nullptr, nullptr, 4096.0f, 127);
  const TerrainGrid grid = makeTerrainGrid(4096.0f, 127);
  EXPECT_EQ(terrain.vertices, grid.vertices);
  EXPECT_EQ(terrain.indices, grid.indices);
  // The byte sizes of the vertex and index buffers.
  EXPECT_EQ(terrain.vertices.size() * sizeof(terrain.vertices[0]), 133128u);
  // 65536 indices of 4 bytes each; the vertex figure above is 16641 vertices of two 4-byte floats.
  EXPECT_EQ(terrain.indices.size() * sizeof(terrain.indices[0]), 262144u);
  EXPECT_FLOAT_EQ(terrain.frame.shaderConstant, 16.0f);
  EXPECT_FLOAT_EQ(terrain.frame.cellSize, 32.0f);
  EXPECT_EQ(terrain.surfaceParams.ambient, glm::vec4(0.5f, 0.5f, 0.5f, 1.0f));
  EXPECT_EQ(terrain.surfaceParams.diffuse, glm::vec4(1.0f));
  EXPECT_EQ(terrain.surfaceParams.specular, glm::vec4(1.0f));
  EXPECT_FLOAT_EQ(terrain.surfaceParams.shininess, 1.0f);
  EXPECT_EQ(terrain.subdivisions, 127);
  EXPECT_FLOAT_EQ(terrain.size, 4096.0f);
}

TEST(Terrain, UpdateWritesFrameBlockOfSlot) {
  Terrain terrain(nullptr, nullptr, 2.0f, 1);
  // Host memory stands in for the two mapped uniform buffers.
  std::vector<unsigned char> slot0(Terrain::kFrameBlockSize, 0xAB);
  // Both blocks start with the same fill pattern, so a stray write into slot 0 shows up as a
  // changed byte.
  std::vector<unsigned char> slot1(Terrain::kFrameBlockSize, 0xAB);
  // These are raw pointers into the vectors, which must therefore not be resized before update()
  // has run.
  terrain.frameMapped = {slot0.data(), slot1.data()};

  Camera camera;
  camera.position = glm::vec3(10.0f, 5.0f, -3.0f);
  camera.view = glm::lookAt(camera.position, glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  camera.projection = glm::perspective(0.8f, 1.5f, 0.1f, 100.0f);
  LightingState lighting;
  lighting.lightView =
      glm::lookAt(glm::vec3(5.0f, 20.0f, 1.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
  lighting.lightProjection = glm::ortho(-30.0f, 30.0f, -20.0f, 20.0f, 0.5f, 80.0f);

  terrain.update(camera, lighting, 1);

  TerrainFrameUniform written{};
  // Copying the bytes out avoids reading a byte buffer through a pointer of another type.
  std::memcpy(&written, slot1.data(), sizeof(written));
  EXPECT_EQ(written.viewProjection, camera.projection * camera.view);
  EXPECT_EQ(written.lightSpace, lighting.lightProjection * lighting.lightView);
  // The height of 5 is dropped: only x and z of the camera position go into the block.
  EXPECT_EQ(written.cameraXZ, glm::vec2(10.0f, -3.0f));
  EXPECT_FLOAT_EQ(written.shaderConstant, 16.0f);
  EXPECT_FLOAT_EQ(written.cellSize, 1.0f);
  EXPECT_EQ(slot0, std::vector<unsigned char>(Terrain::kFrameBlockSize, 0xAB))
      << "another slot's block was written";
}

/*
 * Checks the sky cube's geometry and the matrix upload with plain arrays in memory. The corners
 * are tested on their own first, then each index triple is looked up among them to find the cube
 * face it lies on. Last, a Skybox built from two null pointers must hold those same arrays and
 * write its matrix to the one slot it is given.
 */
#include "scene/Skybox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// A face of the cube: the axis (0 x, 1 y, 2 z) whose coordinate is constant, and its sign.
using Face = std::pair<int, float>;

} // namespace

TEST(SkyboxData, CornersAreTheCubeOfHalfSizeEight) {
  const std::array<glm::vec4, 8> corners = Skybox::cubeVertices();
  std::set<std::array<float, 3>> distinct;
  for (const glm::vec4& corner : corners) {
    for (int axis = 0; axis < 3; ++axis) {
      EXPECT_TRUE(corner[axis] == 8.0f || corner[axis] == -8.0f) << corner[axis];
    }
    distinct.insert({corner.x, corner.y, corner.z});
  }
  // The set drops duplicates, so eight entries with every coordinate at 8 or -8 mean that all 2 x
  // 2 x 2 sign combinations occur.
  EXPECT_EQ(distinct.size(), 8u);
  // The w is compared with itself, which leaves its value open; only the position is fixed.
  EXPECT_EQ(corners[0], glm::vec4(-8.0f, -8.0f, -8.0f, corners[0].w));
  EXPECT_EQ(corners[7], glm::vec4(8.0f, 8.0f, 8.0f, corners[7].w));
  // The sky pipeline reads x, y, z at offset 0 of each 16-byte record.
  EXPECT_EQ(sizeof(corners), 128u);
}

TEST(SkyboxData, EachFaceIsTwoTrianglesInListedOrder) {
  const std::array<glm::vec4, 8> corners = Skybox::cubeVertices();
  const std::array<uint32_t, 36> indices = Skybox::cubeIndices();
  EXPECT_EQ(sizeof(indices), 144u);
  // Triangle t must lie on faceOrder[t / 2]: triangles 4 and 5, for example, on z = 8.
  const std::vector<Face> faceOrder = {{0, 8.0f},  {0, -8.0f}, {2, 8.0f},
                                       {2, -8.0f}, {1, -8.0f}, {1, 8.0f}};

  std::map<Face, std::set<uint32_t>> cornersOfFace;
  for (size_t t = 0; t < 12; ++t) {
    SCOPED_TRACE("triangle " + std::to_string(t));
    const uint32_t a = indices[3 * t];
    const uint32_t b = indices[3 * t + 1];
    const uint32_t c = indices[3 * t + 2];
    ASSERT_LT(std::max({a, b, c}), 8u);
    ASSERT_TRUE(a != b && b != c && a != c) << "degenerate triangle";
    std::vector<Face> shared;
    for (int axis = 0; axis < 3; ++axis) {
      const float value = corners[a][axis];
      if (corners[b][axis] == value && corners[c][axis] == value) {
        shared.emplace_back(axis, value);
      }
    }
    // Three different corners of a cube share one face or none, and none means the triangle cuts
    // through the inside. The assertion also guards the read of shared[0] below.
    ASSERT_EQ(shared.size(), 1u) << "the corners do not lie on exactly one face";
    EXPECT_EQ(shared[0], faceOrder[t / 2]);
    cornersOfFace[shared[0]].insert({a, b, c});
  }
  ASSERT_EQ(cornersOfFace.size(), 6u);
  for (const auto& [face, faceCorners] : cornersOfFace) {
    // The same triangle listed twice would leave three corners here instead of four.
    EXPECT_EQ(faceCorners.size(), 4u)
        << "face " << face.first << " " << face.second << " is not covered by its two triangles";
  }
}

TEST(SkyboxData, ConstructionAndUpdate) {
  Skybox skybox(nullptr, nullptr);
  EXPECT_EQ(skybox.vertices, Skybox::cubeVertices());
  EXPECT_EQ(skybox.indices, Skybox::cubeIndices());
  EXPECT_EQ(skybox.cubemap.directory, "textures/skybox/");

  std::array<float, 16> slot0{};
  std::array<float, 16> slot1{};
  // Local arrays take the place of the mapped buffers, one per slot, and must outlive the update
  // call.
  skybox.mapped = {slot0.data(), slot1.data()};
  glm::mat4 matrix(0.0f);
  for (int i = 0; i < 16; ++i) {
    // glm indexes the column first, so i = 4 puts 5 at column 1, row 0. All values differ, so a
    // transposed copy would show.
    matrix[i / 4][i % 4] = static_cast<float>(i + 1);
  }
  skybox.update(matrix, 1);
  EXPECT_EQ(skybox.skyMatrix, matrix);
  // Column-major: the first four floats are the first column.
  for (int i = 0; i < 16; ++i) {
    EXPECT_EQ(slot1[i], static_cast<float>(i + 1));
  }
  EXPECT_EQ(slot0, (std::array<float, 16>{}));
}

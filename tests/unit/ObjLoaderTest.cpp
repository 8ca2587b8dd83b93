#include "scene/ObjLoader.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

const std::string kDataDir = SOLVENNE_TESTDATA_DIR;
const float kHalfSqrt2 = std::sqrt(0.5f);

std::string writeTempObj(const std::string& name, const std::string& text) {
  const std::string path =
      ::testing::TempDir() + "solvenne_" + std::to_string(::getpid()) + "_" + name + ".obj";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

// The message of the runtime_error that loading throws, or "" when it loads.
std::string loadError(const std::string& path) {
  try {
    loadObjMesh(path);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

void expectVec3Near(const glm::vec3& actual, const glm::vec3& expected, const std::string& what) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(actual[i], expected[i], 1e-5f) << what << " component " << i;
  }
}

// Every index points at a vertex, every value is finite and the tangent frame is orthonormal.
void expectConsistent(const MeshData& mesh, const std::string& what) {
  ASSERT_FALSE(mesh.indices.empty()) << what;
  ASSERT_EQ(mesh.indices.size() % 3, 0u) << what;
  for (uint32_t index : mesh.indices) {
    ASSERT_LT(index, mesh.vertices.size()) << what;
  }
  for (const Vertex& v : mesh.vertices) {
    const float values[] = {v.position.x, v.position.y, v.position.z, v.texCoord.x,
                            v.texCoord.y, v.normal.x,   v.normal.y,   v.normal.z};
    for (float value : values) {
      ASSERT_TRUE(std::isfinite(value)) << what;
    }
    EXPECT_NEAR(glm::length(v.tangent), 1.0f, 1e-4f) << what;
    EXPECT_NEAR(glm::length(v.bitangent), 1.0f, 1e-4f) << what;
    EXPECT_NEAR(glm::dot(v.tangent, v.bitangent), 0.0f, 1e-4f) << what;
  }
}

struct CornerCase {
  glm::vec3 position;
  glm::vec2 texCoord;
  glm::vec3 normal;
};

TEST(ObjLoader, MergesEqualCornersInOrderOfFirstUseAndFlipsV) {
  const MeshData mesh = loadObjMesh(kDataDir + "/obj/shared_corners.obj");

  // vt (0.25, 0.75) is stored as (0.25, 0.25); (1, 0) as (1, 1); (0, 1) as (0, 0).
  const std::vector<CornerCase> expected = {
      {{1, 0, 0}, {1, 1}, {0, 0, 1}}, {{1, 1, 0}, {0.25f, 0.25f}, {0, 0, 1}},
      {{0, 1, 0}, {0, 0}, {0, 0, 1}}, {{0, 0, 0}, {0.25f, 0.25f}, {0, 0, 1}},
      {{1, 0, 0}, {1, 1}, {1, 0, 0}}, // same position and UV, other normal
      {{1, 0, 0}, {0, 0}, {0, 0, 1}}, // same position and normal, other UV
  };
  ASSERT_EQ(mesh.vertices.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(mesh.vertices[i].position, expected[i].position) << "vertex " << i;
    EXPECT_EQ(mesh.vertices[i].texCoord, expected[i].texCoord) << "vertex " << i;
    EXPECT_EQ(mesh.vertices[i].normal, expected[i].normal) << "vertex " << i;
  }
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3, 4, 5, 3}));
}

TEST(ObjLoader, AllShapesBecomeOneMesh) {
  const MeshData mesh = loadObjMesh(kDataDir + "/obj/two_groups.obj");
  ASSERT_EQ(mesh.vertices.size(), 4u);
  EXPECT_EQ(mesh.vertices[3].position, glm::vec3(5, 0, 0));
  EXPECT_EQ(mesh.indices, (std::vector<uint32_t>{0, 1, 2, 3, 1, 0}));
}

TEST(ObjLoader, QuadBecomesTwoTriangles) {
  const MeshData mesh = loadObjMesh(kDataDir + "/obj/quad.obj");
  ASSERT_EQ(mesh.vertices.size(), 4u);
  ASSERT_EQ(mesh.indices.size(), 6u);
  // The two triangles share one diagonal: exactly two corners in common, all four used.
  std::vector<int> uses(4, 0);
  for (uint32_t index : mesh.indices) {
    ASSERT_LT(index, 4u);
    ++uses[index];
  }
  std::sort(uses.begin(), uses.end());
  EXPECT_EQ(uses, (std::vector<int>{1, 1, 2, 2}));
}

TEST(ObjLoader, TangentFrameFollowsFixedReference) {
  struct FrameCase {
    const char* what;
    glm::vec3 normal;
    glm::vec3 tangent;
    glm::vec3 bitangent;
  };
  const float h = kHalfSqrt2;
  const float third = 1.0f / std::sqrt(10.0f);
  const std::vector<FrameCase> cases = {
      {"normal +z", {0, 0, 1}, {0, 1, 0}, {-1, 0, 0}},
      {"normal +x", {1, 0, 0}, {0, h, h}, {0, -h, h}},
      {"normal +y", {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      // Parallel to the reference (0, 1, 1): the frame is built from (1, 0, 0) instead.
      {"normal along (0, 1, 1)", {0, 0.70710678f, 0.70710678f}, {1, 0, 0}, {0, h, -h}},
      {"normal along -(0, 1, 1)", {0, -0.70710678f, -0.70710678f}, {1, 0, 0}, {0, -h, h}},
      {"long normal along (0, 1, 1)", {0, 2, 2}, {1, 0, 0}, {0, h, -h}},
      // Normals are used as stored, not renormalised.
      {"normal (0, 0, 2)", {0, 0, 2}, {0, third, -3 * third}, {-1, 0, 0}},
      {"zero normal", {0, 0, 0}, {0, h, h}, {0, h, -h}},
      {"normal -y", {0, -1, 0}, {0, 0, 1}, {-1, 0, 0}},
      // Squaring these overflows a float; the frame still comes out unit length.
      {"huge normal +x", {1e20f, 0, 0}, {0, h, h}, {0, -h, h}},
      // Taken as stored, this normal pulls t = r - n (n . r) along itself: a tangent along the
      // normal is no frame, so the stand-in pair is used.
      {"huge normal (1, 1, 0)", {1e20f, 1e20f, 0}, {0, h, h}, {0, h, -h}},
      // Short normals are judged by their direction, not their length: each gets the frame of
      // the fixed reference, not the stand-in.
      {"tiny normal", {1e-30f, 0, 0}, {0, h, h}, {0, -h, h}},
      {"short normal +x", {1e-4f, 0, 0}, {0, h, h}, {0, -h, h}},
      {"short normal along (0, 1, 1)", {0, 1e-4f, 1e-4f}, {1, 0, 0}, {0, h, -h}},
      {"short normal +z", {0, 0, 1e-4f}, {0, h, h}, {-1, 0, 0}},
  };
  const MeshData mesh = loadObjMesh(kDataDir + "/obj/tangent_frames.obj");
  ASSERT_EQ(mesh.vertices.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Vertex& v = mesh.vertices[i];
    ASSERT_EQ(v.normal, cases[i].normal) << cases[i].what;
    expectVec3Near(v.tangent, cases[i].tangent, std::string(cases[i].what) + " tangent");
    expectVec3Near(v.bitangent, cases[i].bitangent, std::string(cases[i].what) + " bitangent");
  }
}

TEST(ObjLoader, RealModelsLoadCompletely) {
  struct ModelCase {
    const char* file;
    size_t triangles;
    size_t vertices; // distinct (position, UV, normal) corners, counted outside this code
  };
  const std::vector<ModelCase> cases = {
      {"viking_room/viking_room.obj", 3828, 4725},
      {"avocado/avocado.obj", 682, 406},
      {"mcguire_cube/cube.obj", 12, 24}, // quads with relative (negative) indices
      {"blender_two_cubes/index-test.obj", 24, 48},
      {"tol_enemy_map_bump/map-bump.obj", 400, 676},
      {"tricky/lagrange-non_convex_quad.obj", 2, 4},
      {"tricky/lagrange-nonmanifold_edge.obj", 6, 12}, // its MTL file does not exist
  };
  for (const ModelCase& c : cases) {
    const MeshData mesh = loadObjMesh(kDataDir + "/models/" + c.file);
    EXPECT_EQ(mesh.indices.size(), 3 * c.triangles) << c.file;
    EXPECT_EQ(mesh.vertices.size(), c.vertices) << c.file;
    expectConsistent(mesh, c.file);
  }
}

// Malformed files from other exporters and fuzzers: each is rejected with a message, never read
// out of range. None of them has both texture coordinates and normals.
TEST(ObjLoader, TrickyFilesAreRejectedWithAMessage) {
  struct TrickyCase {
    const char* file;
    const char* message; // a part of the message
  };
  const char* noUv = "Loaded model has undefined UV coordinates!";
  const std::vector<TrickyCase> cases = {
      {"empty.obj", noUv},
      {"clusterfuzz-4877060179886080.obj", noUv},
      {"invalid-relative-vertex-index.obj", noUv},
      {"invalid-face-definition.obj", noUv},
      {"issue-319-002.obj", noUv},
      {"issue-319-003.obj", noUv},
      {"issue-356-leading-spaces-newmtl.obj", noUv},
      {"points-prim.obj", noUv},
      {"smoothing-group-two-squares.obj", noUv},
      {"test-nan.obj", noUv},
      {"cube.obj", noUv},
      {"invalid-relative-texture-index.obj", "model has no normals"},
      {"issue-161-inconsistent-f.obj", "model has no normals"},
      {"issue-295-trianguation-failure.obj", "model has no normals"},
      {"catmark_torus_creases0.obj", "model has no normals"},
      {"spot_no_normals/spot_quadrangulated.obj", "model has no normals"},
      // Index 0 does not exist in OBJ: the parser itself fails.
      {"issue-140-zero-face-idx.obj", "zero value for face index"},
  };
  for (const TrickyCase& c : cases) {
    const std::string path = kDataDir + "/models/tricky/" + c.file;
    EXPECT_NE(loadError(path).find(c.message), std::string::npos)
        << c.file << ": " << loadError(path);
  }
}

TEST(ObjLoader, MalformedModelsAreRejectedNamingTheFile) {
  const std::string positions = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  const std::string attributes = positions + "vt 0 0\nvn 0 0 1\n";
  struct BadCase {
    const char* name;
    std::string text;
    const char* message;
    bool namesFile;
  };
  const std::vector<BadCase> cases = {
      {"no_uv", positions + "vn 0 0 1\nf 1//1 2//1 3//1\n",
       "Loaded model has undefined UV coordinates!", false},
      {"no_normals", positions + "vt 0 0\nf 1/1 2/1 3/1\n", "model has no normals", true},
      {"corner_without_normal", attributes + "f 1/1 2/1/1 3/1/1\n",
       "missing or out-of-range normal index", true},
      {"corner_without_uv", attributes + "f 1//1 2/1/1 3/1/1\n",
       "missing or out-of-range texture coordinate index", true},
      {"vertex_index_too_large", attributes + "f 1/1/1 2/1/1 4/1/1\n",
       "missing or out-of-range vertex index", true},
      // Relative -4 of three vertices resolves to -1, which the parser also uses for "none".
      {"relative_vertex_index_minus_one", attributes + "f 1/1/1 2/1/1 -4/1/1\n",
       "missing or out-of-range vertex index", true},
      {"vertex_index_before_first", attributes + "f 1/1/1 2/1/1 -5/1/1\n",
       "missing or out-of-range vertex index", true},
      {"uv_index_too_large", attributes + "f 1/1/1 2/2/1 3/1/1\n",
       "missing or out-of-range texture coordinate index", true},
      {"uv_index_before_first", attributes + "f 1/1/1 2/-3/1 3/1/1\n",
       "missing or out-of-range texture coordinate index", true},
      {"normal_index_too_large", attributes + "f 1/1/1 2/1/2 3/1/1\n",
       "missing or out-of-range normal index", true},
      {"normal_index_before_first", attributes + "f 1/1/1 2/1/-2 3/1/1\n",
       "missing or out-of-range normal index", true},
      {"no_faces", attributes, "model has no faces", true},
      {"points_only", attributes + "p 1 2 3\n", "model has no faces", true},
      {"lines_only", attributes + "l 1 2 3\n", "model has no faces", true},
      // The parser drops a quad with a vertex index out of range, leaving nothing.
      {"quad_out_of_range", attributes + "f 1/1/1 2/1/1 3/1/1 9/1/1\n", "model has no faces", true},
      {"position_overflow", attributes + "v 1e39 0 0\nf 1/1/1 2/1/1 4/1/1\n",
       "non-finite vertex data", true},
      {"uv_overflow", positions + "vt 0 -1e39\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n",
       "non-finite vertex data", true},
      {"normal_overflow", positions + "vt 0 0\nvn 0 1e39 0\nf 1/1/1 2/1/1 3/1/1\n",
       "non-finite vertex data", true},
  };
  for (const BadCase& c : cases) {
    const std::string path = writeTempObj(c.name, c.text);
    const std::string message = loadError(path);
    EXPECT_NE(message.find(c.message), std::string::npos) << c.name << ": " << message;
    if (c.namesFile) {
      EXPECT_NE(message.find(path), std::string::npos) << c.name << ": " << message;
    }
  }
}

TEST(ObjLoader, MissingFileReportsTheParserMessage) {
  const std::string path = kDataDir + "/obj/does_not_exist.obj";
  const std::string message = loadError(path);
  EXPECT_NE(message.find("Cannot open file"), std::string::npos) << message;
  EXPECT_NE(message.find(path), std::string::npos) << message;
}

TEST(ObjLoader, UnusedNonFiniteValuesDoNotMatter) {
  const std::string path = writeTempObj(
      "unused_overflow", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1e39 0 0\nvt 0 0\nvn 0 0 1\nvn 1e39 0 0\n"
                         "f 1/1/1 2/1/1 3/1/1\n");
  const MeshData mesh = loadObjMesh(path);
  EXPECT_EQ(mesh.vertices.size(), 3u);
  expectConsistent(mesh, "unused_overflow");
}

} // namespace

// Polygon meshes in world space, their primitives and the OBJ writer.
#ifndef SOLVENNE_SCENEGEN_MESH_H
#define SOLVENNE_SCENEGEN_MESH_H

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

struct Corner {
  glm::vec3 position;
  glm::vec2 uv;
  glm::vec3 normal;
};

// Corners counter-clockwise seen from outside.
using Polygon = std::vector<Corner>;
using Polygons = std::vector<Polygon>;

struct Bounds {
  glm::vec3 min{1e30f};
  glm::vec3 max{-1e30f};
  void add(glm::vec3 p) {
    min = glm::min(min, p);
    max = glm::max(max, p);
  }
};

struct MeshObject {
  std::string name;
  Polygons polygons;
  Bounds bounds() const;
};

struct Model {
  std::string fileName;
  std::vector<MeshObject> objects;
  Polygons& add(const std::string& objectName);
};

// Rigid placement: positions by the matrix, normals by its rotation part.
void transformPolygons(Polygons& polygons, const glm::mat4& m);
void appendTransformed(Polygons& out, Polygons polygons, const glm::mat4& m);
glm::mat4 placement(glm::vec3 position, float yaw, float pitch = 0.0f, float roll = 0.0f);

// Eight corners: bottom ring then top ring, each ring (-x,-z), (+x,-z), (+x,+z), (-x,+z) in the
// block's own frame. Flat faces; texture coordinates are the positions projected on each face's
// plane divided by uvScale, measured from `uvOrigin`.
// Faces in mask bit order: bottom, top, -z, +x, +z, -x (hidden faces can be left out).
constexpr unsigned kAllFaces = 0x3F;
constexpr unsigned kNoBottom = 0x3E;
constexpr unsigned kNoTop = 0x3D;
void addHexahedron(Polygons& out, const std::array<glm::vec3, 8>& c, float uvScale,
                   glm::vec3 uvOrigin = glm::vec3(0.0f), unsigned faceMask = kAllFaces);
void addBox(Polygons& out, glm::vec3 center, glm::vec3 halfSize, float uvScale,
            glm::vec3 uvOrigin = glm::vec3(0.0f), unsigned faceMask = kAllFaces);
// A flat polygon with its face normal. Texture axes: on steep faces u runs horizontally and v
// up, on flat faces u follows the first edge.
void addPlanar(Polygons& out, const std::vector<glm::vec3>& corners, float uvScale,
               glm::vec3 uvOrigin = glm::vec3(0.0f));
// Moves the polygons up or down so their lowest point lies `sink` below y = 0.
void restOnGround(Polygons& polygons, float sink);

// Quad grid rows[j][i]; columns wrap when `wrap` (the last column repeats the first one's
// positions). Normals are smoothed over the grid; coincident corners collapse to triangles.
void addGrid(Polygons& out, const std::vector<std::vector<glm::vec3>>& rows,
             const std::vector<std::vector<glm::vec2>>& uvs, bool wrap);

// Surface of revolution around the y axis from a profile of (radius, y) points going
// counter-clockwise around the solid's cross-section (so normals face outward). The profile is
// split into smooth sections where it bends by more than creaseDegrees.
using LatheDeform = std::function<glm::vec3(float angle, glm::vec3 p)>;
void addLathe(Polygons& out, const std::vector<glm::vec2>& profile, int segments, float uvScale,
              float creaseDegrees = 35.0f, const LatheDeform& deform = nullptr);

// A boulder: a displaced, squashed icosphere with smooth normals.
void addRock(Polygons& out, glm::vec3 center, glm::vec3 radii, float yaw, std::uint32_t seed,
             float uvScale, int subdivisions);

struct ObjStats {
  int vertices = 0;
  int texCoords = 0;
  int normals = 0;
  int faces = 0;
  int triangles = 0;
  int quads = 0;
  int nudgedNormals = 0;
};

ObjStats writeObj(const std::string& path, const Model& model);

#endif

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "scene/Vertex.h"

// The geometry of one OBJ model: unique vertices in order of first use and three indices per
// triangle.
struct MeshData {
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices;
};

// Reads an OBJ file into one indexed triangle mesh (all shapes merged, corners de-duplicated).
// The tangent frame is (0, 1, 1) made orthogonal to the normal, not derived from the UVs.
// Throws std::runtime_error for a file the parser rejects, a model without texture coordinates
// or normals, a face corner with a missing or out-of-range index, non-finite data, or no faces.
MeshData loadObjMesh(const std::string& path);

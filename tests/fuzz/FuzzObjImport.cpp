// OBJ import: any input either gives an indexed triangle mesh whose indices all point at finite
// vertices with a unit tangent frame, or throws a std::exception; nothing else may leave it.
#include "scene/ObjLoader.h"

#include "tests/fuzz/FuzzInput.h"

#include <cmath>
#include <exception>

namespace {

bool finite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryFile file(data, size);
  try {
    const MeshData mesh = loadObjMesh(file.path());
    require(!mesh.indices.empty() && mesh.indices.size() % 3 == 0);
    for (uint32_t index : mesh.indices) {
      require(index < mesh.vertices.size());
    }
    for (const Vertex& v : mesh.vertices) {
      require(finite(v.position) && finite(v.normal) && finite(v.tangent) && finite(v.bitangent));
      require(std::isfinite(v.texCoord.x) && std::isfinite(v.texCoord.y));
      require(std::fabs(glm::length(v.tangent) - 1.0f) < 1e-3f);
      require(std::fabs(glm::length(v.bitangent) - 1.0f) < 1e-3f);
    }
  } catch (const std::exception&) {
  }
  return 0;
}

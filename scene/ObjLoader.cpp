#include "scene/ObjLoader.h"

#include "scene/TangentFrame.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <unordered_map>

#include <tiny_obj_loader.h>

namespace {

[[noreturn]] void failModel(const std::string& path, const std::string& what) {
  throw std::runtime_error(path + ": " + what);
}

// Resolves one attribute index of a face corner. The parser leaves -1 where the corner has none,
// and a relative index that points before the first entry leaves -1 or less as well.
size_t checkedIndex(int index, size_t count, const std::string& path, const char* attribute) {
  if (index < 0 || static_cast<size_t>(index) >= count) {
    failModel(path,
              std::string("face corner with a missing or out-of-range ") + attribute + " index");
  }
  return static_cast<size_t>(index);
}

template <glm::length_t N> bool isFinite(const glm::vec<N, float>& v) {
  for (glm::length_t i = 0; i < N; ++i) {
    if (!std::isfinite(v[i])) {
      return false;
    }
  }
  return true;
}

// The parser ends each of its lines with a newline; the program's fatal message is one line.
std::string oneLine(const std::string& text) {
  std::string line;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    if (end > start) {
      line += (line.empty() ? "" : "; ") + text.substr(start, end - start);
    }
    start = end + 1;
  }
  return line;
}

// Skin weights ("vw" statements) are never used, and the parser turns their joint numbers into
// integers without a range check (a joint of 1e39 is undefined behaviour). Each such statement is
// blanked before parsing; line ends are kept, so the parser's line numbers stay right. Lines end
// at '\n' or '\r', as in the parser.
std::string withoutSkinWeights(std::istream& in) {
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      end = text.size();
    }
    const size_t token = text.find_first_not_of(" \t", start);
    if (token != std::string::npos && token + 2 < end && text.compare(token, 2, "vw") == 0 &&
        (text[token + 2] == ' ' || text[token + 2] == '\t')) {
      std::fill(text.begin() + static_cast<std::ptrdiff_t>(token),
                text.begin() + static_cast<std::ptrdiff_t>(end), ' ');
    }
    start = end + 1;
  }
  return text;
}

// Materials are never used, so "mtllib" files are not read: a model naming /dev/zero or a pipe
// there would otherwise never finish loading.
class SkipMaterials : public tinyobj::MaterialReader {
public:
  bool operator()(const std::string&, std::vector<tinyobj::material_t>*,
                  std::map<std::string, int>*, std::string*, std::string*) override {
    return true;
  }
};

} // namespace

MeshData loadObjMesh(const std::string& path) {
  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warn;
  std::string err;

  // A device or a pipe would be read forever (or block); a missing file is the parser's report.
  std::error_code error;
  const auto type = std::filesystem::status(path, error).type();
  if (type != std::filesystem::file_type::not_found &&
      type != std::filesystem::file_type::regular && !error) {
    failModel(path, "not a regular file");
  }
  // What the parser's file-name overload does, without reading material files.
  std::ifstream file(path);
  if (!file) {
    throw std::runtime_error("Cannot open file [" + path + "]");
  }
  std::istringstream statements(withoutSkinWeights(file));
  SkipMaterials skipMaterials;
  if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &statements, &skipMaterials,
                        true, true)) {
    throw std::runtime_error(oneLine(warn + err));
  }
  if (attrib.texcoords.empty()) {
    throw std::runtime_error("Loaded model has undefined UV coordinates!");
  }
  if (attrib.normals.empty()) {
    failModel(path, "model has no normals");
  }

  const size_t positionCount = attrib.vertices.size() / 3;
  const size_t texCoordCount = attrib.texcoords.size() / 2;
  const size_t normalCount = attrib.normals.size() / 3;

  size_t cornerCount = 0;
  for (const auto& shape : shapes) {
    for (unsigned char faceSize : shape.mesh.num_face_vertices) {
      if (faceSize != 3) {
        failModel(path, "face that is not a triangle after triangulation");
      }
    }
    cornerCount += shape.mesh.indices.size();
  }
  if (cornerCount == 0) {
    failModel(path, "model has no faces");
  }

  MeshData mesh;
  mesh.indices.reserve(cornerCount);
  std::unordered_map<Vertex, uint32_t> uniqueVertices;
  uniqueVertices.reserve(cornerCount);

  for (const auto& shape : shapes) {
    for (const auto& index : shape.mesh.indices) {
      const size_t v = checkedIndex(index.vertex_index, positionCount, path, "vertex");
      const size_t vt =
          checkedIndex(index.texcoord_index, texCoordCount, path, "texture coordinate");
      const size_t vn = checkedIndex(index.normal_index, normalCount, path, "normal");

      Vertex vertex{};
      vertex.position = {static_cast<float>(attrib.vertices[3 * v + 0]),
                         static_cast<float>(attrib.vertices[3 * v + 1]),
                         static_cast<float>(attrib.vertices[3 * v + 2])};
      // v = 0 is the top row of the image.
      vertex.texCoord = {static_cast<float>(attrib.texcoords[2 * vt + 0]),
                         1.0f - static_cast<float>(attrib.texcoords[2 * vt + 1])};
      vertex.normal = {static_cast<float>(attrib.normals[3 * vn + 0]),
                       static_cast<float>(attrib.normals[3 * vn + 1]),
                       static_cast<float>(attrib.normals[3 * vn + 2])};
      if (!isFinite(vertex.position) || !isFinite(vertex.texCoord) || !isFinite(vertex.normal)) {
        failModel(path, "non-finite vertex data");
      }
      buildReferenceTangentFrame(vertex);

      auto [it, inserted] =
          uniqueVertices.try_emplace(vertex, static_cast<uint32_t>(mesh.vertices.size()));
      if (inserted) {
        mesh.vertices.push_back(vertex);
      }
      mesh.indices.push_back(it->second);
    }
  }
  return mesh;
}

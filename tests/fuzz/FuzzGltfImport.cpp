// glTF import: any input, read as a .gltf or .glb beside the test models, either gives records
// whose every index points at something that exists, with finite vertices and placements, or
// throws a std::exception; nothing else may leave it.
#include "resources/ImageFile.h"
#include "scene/GltfReader.h"

#include "tests/fuzz/FuzzInput.h"

#include <cmath>
#include <exception>

namespace {

// The models' directory is their scene: URIs can name the test files beside them.
const std::string kModelDirectory = SOLVENNE_FUZZ_GLTF_DIR;

bool finite(const glm::vec3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

void requireTexture(int texture, const ModelFile& model) {
  require(texture >= -1 && texture < static_cast<int>(model.images.size()));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    const ModelFile model =
        parseGltf(data, size, kModelDirectory + "/fuzz.gltf", kModelDirectory, kModelDirectory);
    require(!model.instances.empty());
    for (const ModelInstance& instance : model.instances) {
      require(instance.primitive < model.primitives.size());
      for (int column = 0; column < 4; ++column) {
        require(finite(glm::vec3(instance.transform[column])) &&
                std::isfinite(instance.transform[column][3]));
      }
    }
    for (const ModelPrimitive& primitive : model.primitives) {
      require(!primitive.indices.empty() && primitive.indices.size() % 3 == 0);
      for (uint32_t index : primitive.indices) {
        require(index < primitive.vertices.size());
      }
      for (const Vertex& v : primitive.vertices) {
        require(finite(v.position) && finite(v.normal) && finite(v.tangent) && finite(v.bitangent));
        require(std::isfinite(v.texCoord.x) && std::isfinite(v.texCoord.y));
      }
      require(primitive.material >= -1 &&
              primitive.material < static_cast<int>(model.materials.size()));
    }
    for (const ModelMaterial& material : model.materials) {
      requireTexture(material.baseColorTexture, model);
      requireTexture(material.metallicRoughnessTexture, model);
      requireTexture(material.normalTexture, model);
    }
    for (const ModelImage& image : model.images) {
      require(image.width > 0 && image.height > 0 && image.width <= kMaxTextureDimension &&
              image.height <= kMaxTextureDimension);
      require(image.rgba.size() == size_t{image.width} * image.height * 4);
    }
  } catch (const std::exception&) {
  }
  return 0;
}

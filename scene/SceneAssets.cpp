/*
 * Turns OBJ and glTF models into meshes and materials with GPU buffers, and caches them so that a
 * repeated request returns the earlier result. On a miss, newMesh or newMaterial records the
 * object in a list, creates its buffers and names it. For glTF, gltfModel reads the file, makes
 * one mesh per primitive, builds materials as instances ask for them, and returns pieces that pair
 * the two with a transform. Entries in these caches are added last, so a load that throws leaves
 * none behind for its key.
 */
#include "scene/SceneAssets.h"

#include "records.h"
#include "resources/Texture.h"
#include "resources/TextureCache.h"
#include "scene/GltfReader.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/ModelRecords.h"
#include "shared_constants.h"
#include "vulkan/Constants.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <utility>

namespace {

// One texel of a linear colour, as an sRGB texture stores it.
unsigned char srgbByte(float linear) {
  const float c = std::clamp(linear, 0.0f, 1.0f);
  // Up to 0.0031308 the encoding is a straight line, above it a power curve. A linear 0.5 encodes
  // to about 0.735, which becomes byte 188.
  const float encoded = c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
  return static_cast<unsigned char>(std::lround(encoded * 255.0f));
}

unsigned char unormByte(float value) {
  // lround takes halves upwards here, so 0.5, which is 127.5 of 255, becomes 128, the byte for a
  // zero component in a normal map.
  return static_cast<unsigned char>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

TexelImage oneTexel(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
  return {1, 1, {r, g, b, a}};
}

// The normal map's tangent-space x and y scaled, as glTF's normalTexture.scale asks.
TexelImage scaledNormals(const ModelImage& image, float scale) {
  TexelImage texels{image.width, image.height, image.rgba};
  for (size_t i = 0; i + 3 < texels.rgba.size(); i += 4) {
    // Bytes 0 to 255 map to -1 to 1. With scale 2, (204, 128, 230) becomes about (1.2, 0.008,
    // 0.804), which normalises to bytes (233, 128, 198).
    glm::vec3 n(texels.rgba[i] / 127.5f - 1.0f, texels.rgba[i + 1] / 127.5f - 1.0f,
                texels.rgba[i + 2] / 127.5f - 1.0f);
    n = glm::vec3(n.x * scale, n.y * scale, n.z);
    const float length = glm::length(n);
    // A vector too short to normalise falls back to pointing straight out of the surface.
    n = length > 1e-6f ? n / length : glm::vec3(0.0f, 0.0f, 1.0f);
    for (int k = 0; k < 3; ++k) {
      texels.rgba[i + static_cast<size_t>(k)] = unormByte(n[k] * 0.5f + 0.5f);
    }
  }
  return texels;
}

// The mean of a channel over an image, from 0 to 1.
float channelMean(const ModelImage& image, size_t channel) {
  const size_t texels = image.rgba.size() / 4;
  if (texels == 0) {
    // For an empty image a mean of 1 leaves the roughness factor unchanged in paramsOf.
    return 1.0f;
  }
  // A 32-bit sum could overflow beyond 16,843,009 texels, when all of them are 255.
  uint64_t sum = 0;
  for (size_t i = 0; i < texels; ++i) {
    sum += image.rgba[4 * i + channel];
  }
  return static_cast<float>(static_cast<double>(sum) / (255.0 * static_cast<double>(texels)));
}

// The standard material's constants for a glTF material: the base colour factor takes the place
// of the design's white ambient and diffuse colours, and the roughness (its factor times the mean
// of the metallic-roughness texture's green channel: the standard material has one sharpness for
// the whole surface) becomes the sharpness of the specular lobe. Metalness is not expressed.
MaterialParams paramsOf(const ModelMaterial& material, const ModelFile& file) {
  MaterialParams params{};
  // Without a base colour texture gltfMaterial puts the factor into the albedo texel; setting it
  // here too would apply it twice.
  if (material.baseColorTexture >= 0) {
    const glm::vec4 colour(glm::vec3(material.baseColorFactor), 1.0f);
    params.ambient = colour;
    params.diffuse = colour;
  }
  float roughness = material.roughnessFactor;
  if (material.metallicRoughnessTexture >= 0) {
    roughness *=
        channelMean(file.images[static_cast<size_t>(material.metallicRoughnessTexture)], 1);
  }
  // The floor keeps the division below finite at roughness 0, whose shininess is then cut to 256.
  // Roughness 0.5 gives alpha 0.25 and shininess 2 / 0.0625 - 2 = 30; roughness 1 gives 0, raised
  // to 1.
  const float alpha = std::max(roughness * roughness, 1e-3f);
  params.shininess = std::clamp(2.0f / (alpha * alpha) - 2.0f, 1.0f, 256.0f);
  return params;
}

} // namespace

SceneAssets::SceneAssets(DeviceContext& context, GraphicsPipeline* standard)
    : context(context), standard(standard) {}

std::shared_ptr<Mesh> SceneAssets::newMesh(Mesh&& mesh, const std::string& name) {
  auto shared = std::make_shared<Mesh>(std::move(mesh));
  meshes.push_back(shared);
  shared->createBuffers();
  shared->setName(name);
  return shared;
}

std::shared_ptr<Material> SceneAssets::newMaterial(std::shared_ptr<Material> material,
                                                   const std::string& name) {
  // The cast is unchecked, so the argument must be a StandardMaterial; another subclass would be
  // undefined behaviour.
  auto* standardMaterial = static_cast<StandardMaterial*>(material.get());
  materials.push_back(material);
  standardMaterial->createUniformBuffers(static_cast<int32_t>(kFramesInFlight));
  standardMaterial->setName(name);
  return material;
}

std::shared_ptr<Mesh> SceneAssets::objMesh(const std::string& path) {
  if (auto found = objMeshes.find(path); found != objMeshes.end()) {
    return found->second;
  }
  auto mesh = newMesh(Mesh(context, path), "mesh " + path);
  objMeshes.emplace(path, mesh);
  return mesh;
}

std::shared_ptr<Material> SceneAssets::objMaterial(const std::string& albedoPath,
                                                   const std::string& normalPath) {
  const auto key = std::make_pair(albedoPath, normalPath);
  if (auto found = objMaterials.find(key); found != objMaterials.end()) {
    return found->second;
  }
  auto material = newMaterial(std::make_shared<StandardMaterial>(
                                  &context, standard, MaterialParams{}, albedoPath, normalPath),
                              "material " + albedoPath);
  objMaterials.emplace(key, material);
  return material;
}

std::shared_ptr<Material> SceneAssets::gltfMaterial(const ModelFile& file, const std::string& path,
                                                    int index) {
  // A negative index selects the record's defaults: white, no textures, roughness 1.
  const ModelMaterial material =
      index >= 0 ? file.materials[static_cast<size_t>(index)] : ModelMaterial{};
  TextureCache& cache = TextureCache::instance();
  std::shared_ptr<Texture2D> albedo;
  if (material.baseColorTexture >= 0) {
    const ModelImage& image = file.images[static_cast<size_t>(material.baseColorTexture)];
    albedo = cache.get(image.name, true, [&] {
      return TexelImage{image.width, image.height, image.rgba};
    });
  } else {
    const glm::vec4 factor = material.baseColorFactor;
    const TexelImage texel =
        oneTexel(srgbByte(factor.r), srgbByte(factor.g), srgbByte(factor.b), unormByte(factor.a));
    const std::string name = "colour " + std::to_string(texel.rgba[0]) + "," +
                             std::to_string(texel.rgba[1]) + "," + std::to_string(texel.rgba[2]);
    albedo = cache.get(name, true, [&] { return texel; });
  }
  std::shared_ptr<Texture2D> normal;
  if (material.normalTexture >= 0) {
    const ModelImage& image = file.images[static_cast<size_t>(material.normalTexture)];
    const float scale = material.normalScale;
    // The suffix keeps an image's linear entry apart from an sRGB one of the same name, and the
    // scale is in the key because it changes the texels: a scale of 0.5 adds " scaled by 0.500000
    // (linear)".
    const std::string name =
        image.name + (scale == 1.0f ? "" : " scaled by " + std::to_string(scale)) + " (linear)";
    normal = cache.get(name, false, [&] {
      return scale == 1.0f ? TexelImage{image.width, image.height, image.rgba}
                           : scaledNormals(image, scale);
    });
  } else {
    // These bytes decode to almost exactly (0, 0, 1), so the surface normal stays as it is.
    normal = cache.get("flat normal", false, [] { return oneTexel(128, 128, 255, 255); });
  }
  return newMaterial(std::make_shared<StandardMaterial>(&context, standard,
                                                        paramsOf(material, file), albedo, normal),
                     "material " + std::to_string(index) + " of " + path);
}

const std::vector<SceneAssets::Piece>& SceneAssets::gltfModel(const std::string& path,
                                                              const std::string& sceneDirectory) {
  if (auto found = gltfModels.find(path); found != gltfModels.end()) {
    return found->second;
  }
  ModelFile file = readGltfFile(path, sceneDirectory);
  for (const std::string& notice : file.notices) {
    std::cout << notice << std::endl;
  }
  std::vector<std::shared_ptr<Mesh>> primitiveMeshes;
  std::map<int, std::shared_ptr<Material>> fileMaterials;
  for (size_t i = 0; i < file.primitives.size(); ++i) {
    ModelPrimitive& primitive = file.primitives[i];
    // Moving empties the primitive's arrays, but its material index stays and is read below.
    primitiveMeshes.push_back(
        newMesh(Mesh(context, std::move(primitive.vertices), std::move(primitive.indices)),
                "mesh " + std::to_string(i) + " of " + path));
  }
  std::vector<Piece> pieces;
  for (const ModelInstance& instance : file.instances) {
    const int material = file.primitives[instance.primitive].material;
    // operator[] inserts a null pointer the first time an index is seen, so a material is built
    // once per file and only if an instance uses it. Index -1 is a key like the others.
    auto& shared = fileMaterials[material];
    if (!shared) {
      shared = gltfMaterial(file, path, material);
    }
    // A primitive placed by three nodes gives three pieces that share one mesh and one material.
    pieces.push_back({primitiveMeshes[instance.primitive], shared, instance.transform});
  }
  return gltfModels.emplace(path, std::move(pieces)).first->second;
}

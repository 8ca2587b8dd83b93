#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "scene/Vertex.h"

// What a model file holds once read, in plain records: no device objects. The scene turns them
// into meshes, textures, materials and game objects.

// One image of a model file, decoded to RGBA8 (rows from the top).
struct ModelImage {
  // What messages and the texture cache call it: the external file's path, or
  // "<model path>#image<N>" for an embedded one (data URI or GLB buffer view).
  std::string name;
  uint32_t width = 0, height = 0;
  std::vector<unsigned char> rgba;
};

// A glTF material as the renderer's standard material can take it.
struct ModelMaterial {
  glm::vec4 baseColorFactor{1.0f};
  int baseColorTexture = -1; // index into ModelFile::images, -1: none
  float metallicFactor = 1.0f, roughnessFactor = 1.0f;
  int metallicRoughnessTexture = -1; // roughness is its green channel
  int normalTexture = -1;
  float normalScale = 1.0f;
};

// One triangle primitive's geometry, in the primitive's own space.
struct ModelPrimitive {
  // position, texCoord (TEXCOORD_0 as stored: glTF's origin is the top left, as Vulkan's),
  // normal, tangent, bitangent
  std::vector<Vertex> vertices;
  std::vector<uint32_t> indices; // three per triangle, each < vertices.size()
  int material = -1;             // index into ModelFile::materials, -1: glTF's default material
};

// A primitive placed by a node of the file's default scene (its world transform: the product of
// the node matrices from the root down).
struct ModelInstance {
  uint32_t primitive = 0; // index into ModelFile::primitives
  glm::mat4 transform{1.0f};
};

struct ModelFile {
  std::vector<ModelPrimitive> primitives; // a mesh used by several nodes is read once
  std::vector<ModelInstance> instances;
  std::vector<ModelMaterial> materials;
  std::vector<ModelImage> images;   // only those a material uses
  std::vector<std::string> notices; // one line each for what was left out
};

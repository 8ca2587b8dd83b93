#pragma once

#include <glm/glm.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DeviceContext;
class GraphicsPipeline;
class Material;
class Mesh;
struct ModelFile;
struct ModelMaterial;

// What the scene's entries name, each read and uploaded once however many entries name it: the
// meshes of OBJ and glTF files by path, their textures through the texture cache, and materials
// by what they hold (a material's constants never change, so objects may share one).
class SceneAssets {
public:
  // One drawn piece of a model file: a mesh with its material, placed in the file's space.
  struct Piece {
    std::shared_ptr<Mesh> mesh;
    std::shared_ptr<Material> material;
    glm::mat4 transform{1.0f};
  };

  SceneAssets(DeviceContext& context, GraphicsPipeline* standard);

  std::shared_ptr<Mesh> objMesh(const std::string& path);
  // The standard material of an OBJ model: the design's constants and its two texture files.
  std::shared_ptr<Material> objMaterial(const std::string& albedoPath,
                                        const std::string& normalPath);
  // The pieces of a glTF file's default scene; the file's notices are printed once, when it is
  // read. sceneDirectory: what the file's buffers and images must stay inside.
  const std::vector<Piece>& gltfModel(const std::string& path, const std::string& sceneDirectory);

  // Everything made, for the scene's clean-up.
  std::vector<std::shared_ptr<Mesh>> meshes;
  std::vector<std::shared_ptr<Material>> materials;

private:
  std::shared_ptr<Material> gltfMaterial(const ModelFile& file, const std::string& path, int index);
  std::shared_ptr<Mesh> newMesh(Mesh&& mesh, const std::string& name);
  std::shared_ptr<Material> newMaterial(std::shared_ptr<Material> material,
                                        const std::string& name);

  DeviceContext& context;
  GraphicsPipeline* standard;
  std::map<std::string, std::shared_ptr<Mesh>> objMeshes;
  std::map<std::pair<std::string, std::string>, std::shared_ptr<Material>> objMaterials;
  std::map<std::string, std::vector<Piece>> gltfModels;
};

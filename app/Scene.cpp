/*
 * Loads a scene and hands it to the renderer. init() has loadScene() build the objects, meshes and
 * materials from the description files, then sets up the camera and registers the objects.
 * loadScene() takes its pipelines from the renderer, so those must exist first. After that,
 * update() runs once per animation step, and cleanup() releases what the lists hold.
 */
#include "app/Scene.h"

#include "renderer/Renderer.h"
#include "scene/GameObject.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/SceneAssets.h"
#include "scene/SceneDescription.h"
#include "scene/Skybox.h"
#include "scene/Terrain.h"

#include <iostream>

Scene::Scene(DeviceContext& context, Renderer& renderer, const std::string& sceneRoot)
    : files(sceneFilesIn(sceneRoot)), context(context), renderer(renderer) {}

void Scene::init() {
  for (const std::string& line : files.fallbacks) {
    std::cout << line << std::endl;
  }
  loadScene(*this);
  camera.init(files.cameraFile);
  // The renderer keeps a plain pointer to this member, so the scene must stay in place while the
  // renderer uses it.
  renderer.camera = &camera;
  renderer.addGameObjects(gameObjects);
}

void Scene::update(float deltaTime) {
  // The camera moves first, so the renderer's update already finds it at the new moment.
  camera.update(deltaTime);
  renderer.update(deltaTime);
}

void Scene::cleanup() {
  for (auto& material : materials) {
    material->cleanup();
  }
  // Goes through the scene's own list, not through the objects, because several objects can share
  // one mesh.
  for (auto& mesh : meshes) {
    mesh->destroy();
  }
}

std::shared_ptr<GameObject> Scene::createGameObject(DeviceContext* context,
                                                    GraphicsPipeline* pipeline,
                                                    GraphicsPipeline* shadowPipeline,
                                                    std::shared_ptr<Mesh> mesh,
                                                    std::shared_ptr<Material> material) {
  auto object = std::make_shared<GameObject>(context, pipeline, shadowPipeline, std::move(mesh),
                                             std::move(material));
  gameObjects.push_back(object);
  return object;
}

void loadScene(Scene& scene) {
  const std::vector<SceneEntry> entries = readSceneFile(scene.files.sceneDirectory);
  GraphicsPipeline* standard = &scene.renderer.pipelines.at(PipelineKind::Standard);
  GraphicsPipeline* shadow = &scene.renderer.pipelines.at(PipelineKind::ShadowStandard);
  SceneAssets assets(scene.context, standard);
  // The piece is taken by value because its pointers are moved out; the glTF loop below passes a
  // const reference and keeps its piece intact.
  auto place = [&](const std::string& file, SceneAssets::Piece piece, const glm::mat4& model) {
    auto object = scene.createGameObject(&scene.context, standard, shadow, std::move(piece.mesh),
                                         std::move(piece.material));
    // createGameObject() has already appended the object, hence the minus one: the first is
    // "object 0".
    object->name = "object " + std::to_string(scene.gameObjects.size() - 1) + " (" + file + ")";
    object->transform.place(model);
  };
  try {
    for (const SceneEntry& entry : entries) {
      const glm::mat4 placement = entry.placement.matrix();
      if (!entry.objFile.empty()) {
        place(
            entry.objFile,
            {assets.objMesh(entry.objFile), assets.objMaterial(entry.albedoPath, entry.normalPath)},
            placement);
      } else {
        for (const SceneAssets::Piece& piece :
             assets.gltfModel(entry.gltfFile, scene.files.sceneDirectory)) {
          // The piece's transform within the model applies first, then the entry's placement: with
          // plain shifts, a piece at x = 1 in a model placed at x = 10 ends at x = 11.
          place(entry.gltfFile, piece, placement * piece.transform);
        }
      }
    }
  } catch (...) {
    // What was made so far is released with the rest of the scene.
    scene.meshes = std::move(assets.meshes);
    scene.materials = std::move(assets.materials);
    throw;
  }
  scene.meshes = std::move(assets.meshes);
  scene.materials = std::move(assets.materials);

  // Read after the lists have been handed over, so an exception from here on leaves cleanup() able
  // to find every mesh and material in them.
  const ParticleDescription particles = readParticleFile(scene.files.particleDirectory);
  scene.renderer.addParticleSystem(particles.transforms, particles.colours);
}

#include "app/Scene.h"

#include "renderer/Renderer.h"
#include "scene/GameObject.h"
#include "scene/Material.h"
#include "scene/Mesh.h"
#include "scene/SceneDescription.h"
#include "scene/Skybox.h"
#include "scene/Terrain.h"

Scene::Scene(DeviceContext& context, Renderer& renderer) : context(context), renderer(renderer) {}

void Scene::init() {
  loadScene(*this);
  camera.init();
  renderer.camera = &camera;
  renderer.addGameObjects(gameObjects);
}

void Scene::update(float deltaTime) {
  camera.update(deltaTime);
  renderer.update(deltaTime);
}

void Scene::cleanup() {
  for (auto& material : materials) {
    material->cleanup();
  }
  for (auto& object : gameObjects) {
    object->cleanup();
  }
}

std::shared_ptr<GameObject> Scene::createGameObject(DeviceContext* context,
                                                    GraphicsPipeline* pipeline,
                                                    GraphicsPipeline* shadowPipeline, Mesh&& mesh,
                                                    std::shared_ptr<Material> material) {
  auto object = std::make_shared<GameObject>(context, pipeline, shadowPipeline, std::move(mesh),
                                             std::move(material));
  gameObjects.push_back(object);
  return object;
}

void loadScene(Scene& scene) {
  const std::vector<SceneEntry> entries = readSceneFile();
  GraphicsPipeline* standard = &scene.renderer.pipelines.at(PipelineKind::Standard);
  GraphicsPipeline* shadow = &scene.renderer.pipelines.at(PipelineKind::ShadowStandard);
  const MaterialParams params{};
  for (const SceneEntry& entry : entries) {
    const std::string name =
        "object " + std::to_string(scene.gameObjects.size()) + " (" + entry.objFile + ")";
    auto material = std::make_shared<StandardMaterial>(&scene.context, standard, params,
                                                       entry.albedoPath, entry.normalPath);
    scene.materials.push_back(material);
    material->createUniformBuffers(static_cast<int32_t>(kFramesInFlight));
    material->setName(name + " material");
    Mesh mesh(scene.context, entry.objFile);
    auto object =
        scene.createGameObject(&scene.context, standard, shadow, std::move(mesh), material);
    object->name = name;
    object->uploadMesh();
  }

  const ParticleDescription particles = readParticleFile();
  scene.renderer.addParticleSystem(particles.transforms, particles.colours);
}

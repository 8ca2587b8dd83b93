#pragma once

#include "scene/Camera.h"
#include "scene/SceneDescription.h"

#include <memory>
#include <string>
#include <vector>

class DeviceContext;
class GameObject;
class GraphicsPipeline;
class Material;
class Mesh;
class Renderer;

// The loaded game objects, their meshes and materials, and the camera.
class Scene {
public:
  // sceneRoot: SOLVENNE_SCENE's directory, or empty for the default scene.
  Scene(DeviceContext& context, Renderer& renderer, const std::string& sceneRoot = "");
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  void init();
  void update(float deltaTime);
  void cleanup();

  std::shared_ptr<GameObject> createGameObject(DeviceContext* context, GraphicsPipeline* pipeline,
                                               GraphicsPipeline* shadowPipeline,
                                               std::shared_ptr<Mesh> mesh,
                                               std::shared_ptr<Material> material);

  // Where the scene's files are read from.
  SceneFiles files;
  std::vector<std::shared_ptr<GameObject>> gameObjects;
  std::vector<std::shared_ptr<Material>> materials;
  // Each shared by every object that draws it.
  std::vector<std::shared_ptr<Mesh>> meshes;
  Camera camera;
  DeviceContext& context;
  Renderer& renderer;
};

// Reads the scene and particle descriptions and fills the scene and the renderer.
void loadScene(Scene& scene);

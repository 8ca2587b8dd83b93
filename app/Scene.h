#pragma once

#include "scene/Camera.h"

#include <memory>
#include <string>
#include <vector>

class DeviceContext;
class GameObject;
class GraphicsPipeline;
class Material;
class Mesh;
class Renderer;

// The loaded game objects, their materials and the camera.
class Scene {
public:
  Scene(DeviceContext& context, Renderer& renderer);
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  void init();
  void update(float deltaTime);
  void cleanup();

  std::shared_ptr<GameObject> createGameObject(DeviceContext* context, GraphicsPipeline* pipeline,
                                               GraphicsPipeline* shadowPipeline, Mesh&& mesh,
                                               std::shared_ptr<Material> material);

  std::vector<std::shared_ptr<GameObject>> gameObjects;
  std::vector<std::shared_ptr<Material>> materials;
  Camera camera;
  DeviceContext& context;
  Renderer& renderer;
};

// Reads the scene and particle descriptions and fills the scene and the renderer.
void loadScene(Scene& scene);

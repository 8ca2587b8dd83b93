#include "app/Application.h"

#include "app/FrameRateCounter.h"
#include "app/InputManager.h"
#include "renderer/Scene.h"
#include "resources/ImagePrefetch.h"
#include "scene/SceneDescription.h"

#include <GLFW/glfw3.h>

#include <chrono>
#include <iostream>

Application::Application()
    : context(window), swapchain(window, context), renderer(context, swapchain),
      scene(context, renderer) {}

void Application::run() {
  // Decoding the images is the longest part of the start-up; it runs beside the window, device
  // and pipeline set-up, and ahead of the texture uploads. Whatever is left after the scene has
  // loaded is dropped with the worker.
  ImagePrefetch::instance().add(startupImageFiles(kSceneDirectory));
  window.init();
  InputManager::instance().attach(window.handle);
  context.init();
  swapchain.init();
  renderer.init();
  scene.init();
  ImagePrefetch::instance().finish();
  mainLoop();
  cleanup();
}

void Application::mainLoop() {
  using Clock = std::chrono::steady_clock;
  auto lastTime = Clock::now();
  FrameRateCounter counter;
  InputManager& input = InputManager::instance();

  while (!window.shouldClose()) {
    glfwPollEvents();
    input.update();
    const auto now = Clock::now();
    const float deltaTime =
        static_cast<float>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastTime).count()) /
        1.0e9f;
    lastTime = now;
    scene.update(deltaTime);
    renderer.drawFrame();

    if (input.isKeyDown(GLFW_KEY_ESCAPE)) {
      break;
    }
    if (auto figure = counter.frame(deltaTime)) {
      std::cout << "FPS: " << *figure << std::endl;
    }
  }
  vkDeviceWaitIdle(context.device);
}

void Application::cleanup() {
  scene.cleanup();
  renderer.cleanup();
  swapchain.cleanup(false);
  context.cleanup();
  glfwDestroyWindow(window.handle);
  glfwTerminate();
}

#include "app/Application.h"

#include "vulkan/VulkanError.h"

#include "app/Scene.h"
#include "platform/FrameRateCounter.h"
#include "platform/InputManager.h"
#include "platform/Keys.h"
#include "platform/RenderDocCapture.h"
#include "renderer/CaptureSettings.h"
#include "renderer/SkippedPasses.h"

#include <GLFW/glfw3.h>

#include <chrono>
#include <iostream>
#include <utility>

Application::Application()
    : context(window), swapchain(window, context), renderer(context, swapchain),
      scene(context, renderer) {}

void Application::run() {
  // A malformed developer switch ends the run before anything is created.
  renderer.setSkippedPasses(skippedPassesFromEnvironment());
  CaptureSettings capture = captureSettingsFromEnvironment();
  if (capture.active()) {
    swapchain.extraImageUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  }
  renderer.setCapture(std::move(capture));
  renderDoc = RenderDocCapture(renderDocSettingsFromEnvironment());
  window.init();
  InputManager::instance().attach(window.handle);
  context.init();
  // The loader brings the capture layer in with the instance.
  renderDoc.attach();
  swapchain.init();
  renderer.init();
  scene.init();
  mainLoop();
  cleanup();
}

void Application::mainLoop() {
  using Clock = std::chrono::steady_clock;
  auto lastTime = Clock::now();
  FrameRateCounter counter;
  InputManager& input = InputManager::instance();
  const CaptureSettings& capture = renderer.captureSettings();
  size_t nextKey = 0;

  while (!window.shouldClose()) {
    glfwPollEvents();
    if (capture.active()) {
      // Keys of the capture switch are pressed and released at the start of their frame.
      const uint32_t frame = renderer.framesPresented() + 1;
      while (nextKey < capture.keys.size() && capture.keys[nextKey].frame <= frame) {
        input.keyPressed(capture.keys[nextKey].key);
        input.keyReleased(capture.keys[nextKey].key);
        ++nextKey;
      }
    }
    input.update();
    const auto now = Clock::now();
    float deltaTime =
        static_cast<float>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - lastTime).count()) /
        1.0e9f;
    lastTime = now;
    if (capture.active()) {
      deltaTime = CaptureSettings::kFrameTime;
    }
    scene.update(deltaTime);
    renderDoc.beforeFrame(renderer.framesPresented() + 1);
    renderer.drawFrame();
    renderDoc.afterFrame(renderer.framesPresented());

    if (capture.active() && renderer.framesPresented() >= capture.lastFrame()) {
      break;
    }

    if (input.isKeyDown(Key::Escape)) {
      break;
    }
    if (auto figure = counter.frame(deltaTime)) {
      std::cout << "FPS: " << *figure << std::endl;
    }
  }
  // A device lost in the last frame shows here: the run then ends as a failure, not as a quit.
  vkCheck(vkDeviceWaitIdle(context.device), "Failed to wait for the device to go idle!");
}

void Application::cleanup() {
  scene.cleanup();
  renderer.cleanup();
  swapchain.cleanup(false);
  context.cleanup();
  glfwDestroyWindow(window.handle);
  glfwTerminate();
}

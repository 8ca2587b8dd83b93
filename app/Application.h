#pragma once

#include "app/Scene.h"
#include "platform/RenderDocCapture.h"
#include "platform/Window.h"
#include "renderer/Renderer.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/Swapchain.h"

// Owns every long-lived part of the program, brings them up in one fixed order, runs the frame
// loop and releases them in the reverse order.
class Application {
public:
  Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  void run();

private:
  void mainLoop();
  void cleanup();

  Window window;
  DeviceContext context;
  Swapchain swapchain;
  Renderer renderer;
  Scene scene;
  RenderDocCapture renderDoc;
};

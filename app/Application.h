#pragma once

#include "app/FrameLog.h"
#include "app/Scene.h"
#include "platform/RenderDocCapture.h"
#include "platform/Settings.h"
#include "platform/Window.h"
#include "renderer/Renderer.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/Swapchain.h"

// Owns every long-lived part of the program, brings them up in one fixed order, runs the frame
// loop and releases them in the reverse order.
class Application {
public:
  explicit Application(Settings settings);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  void run();

private:
  void mainLoop();
  void followWindowSize();
  // F7: the next quality preset, with the quality switches set beside it still applied.
  void stepQualityPreset();
  // One row of the frame log for the frame just presented: when its loop pass started and how
  // long the pass took until the image was handed to presentation (seconds).
  void logFrame(double seconds, double frameTime);
  void cleanup();

  // Declared first: every other member may keep a reference to it.
  const Settings settings;
  // The quality switches as the run uses them, and the settings in force, which F7 changes.
  const QualityChoice qualityChoice;
  QualitySettings quality;
  Window window;
  DeviceContext context;
  Swapchain swapchain;
  Renderer renderer;
  Scene scene;
  RenderDocCapture renderDoc;
  FrameLog frameLog;
  // The swapchain extent the camera's projection was last fitted to (windowed mode).
  VkExtent2D viewExtent{};
  bool qualityStepRequested = false;
};

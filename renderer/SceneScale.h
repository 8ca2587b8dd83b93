#pragma once

#include "platform/QualitySettings.h"
#include "platform/ResolutionController.h"
#include "renderer/SceneUpscale.h"

#include <vulkan/vulkan.h>

#include <optional>

class DeviceContext;
class Swapchain;

// What sizes and scales the scene every frame: the render scale it is drawn at (the quality
// settings', or with a target frame rate the one a controller steers to each frame), the part of
// the main pass's target that scale covers, and the pass that scales the drawn scene up to the
// window.
class SceneScale {
public:
  SceneScale(DeviceContext& context, Swapchain& swapchain, const QualitySettings& quality);
  SceneScale(const SceneScale&) = delete;
  SceneScale& operator=(const SceneScale&) = delete;

  // Once the swapchain exists.
  void init();
  void destroy();

  // After the swapchain was made anew (a new surface size or quality), with no frame in flight.
  void followSwapchain();
  // After the quality settings changed: their render scale, and a new controller for a target
  // frame rate.
  void followQuality();
  // Feeds the frame's time to the target frame rate's controller.
  void steer(float frameSeconds);

  // The render scale of the frame being drawn.
  float renderScale() const { return currentScale; }
  // The part of the main pass's target the scene is drawn into at that scale.
  VkExtent2D drawnExtent() const;
  // Records the scene drawn into drawnExtent scaled up into the swapchain's upscale pass.
  void recordUpscale(VkCommandBuffer commandBuffer) const;

private:
  Swapchain& swapchain;
  const QualitySettings& quality;
  SceneUpscale sceneUpscale;
  // With a target frame rate: steers currentScale.
  std::optional<ResolutionController> resolution;
  float currentScale = 1.0f;
};

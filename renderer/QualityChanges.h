#pragma once

#include "platform/QualitySettings.h"
#include "platform/ResolutionController.h"
#include "renderer/OverlayModel.h"
#include "renderer/SceneUpscale.h"
#include "vulkan/ComputePipeline.h"
#include "vulkan/Constants.h"
#include "vulkan/GraphicsPipeline.h"

#include <vulkan/vulkan.h>

#include <functional>
#include <map>
#include <optional>

class DeviceContext;
class Swapchain;

// What follows the quality settings while the program runs: the render scale the scene is drawn
// at (the settings', or with a target frame rate the one a controller steers to) with the pass
// that scales the drawn scene up to the window; and, after the settings changed (F7), the
// swapchain's passes and targets and every pipeline rebuilt for them.
class QualityChanges {
public:
  // pipelines: the renderer's graphics pipelines; simulation: its particle simulation's;
  // followPasses: what else reads the swapchain's render passes or the shadow map, called after a
  // change once they and the pipelines are new.
  QualityChanges(DeviceContext& context, Swapchain& swapchain, const QualitySettings& quality,
                 std::map<PipelineKind, GraphicsPipeline>& pipelines, ComputePipeline& simulation,
                 std::function<void()> followPasses);
  QualityChanges(const QualityChanges&) = delete;
  QualityChanges& operator=(const QualityChanges&) = delete;

  // Once the swapchain and the pipelines exist.
  void init();
  void destroy();

  // After the quality settings changed: waits for the device, rebuilds the swapchain's render
  // passes and targets, every graphics pipeline and what follows them, as a resize does.
  void apply();
  // After the swapchain was made anew for a new surface size, with no frame in flight.
  void followSwapchain();
  // Feeds the frame's time to the target frame rate's controller.
  void steer(float frameSeconds);

  // The render scale of the frame being drawn.
  float renderScale() const { return currentScale; }
  // The part of the main pass's target the scene is drawn into at that scale.
  VkExtent2D drawnExtent() const;
  // Records the scene drawn into drawnExtent scaled up into the swapchain's upscale pass.
  void recordUpscale(VkCommandBuffer commandBuffer) const;
  QualityFigures figures() const;

private:
  // The render scale of the quality settings, and a new controller for a target frame rate.
  void followRenderScale();

  DeviceContext& context;
  Swapchain& swapchain;
  const QualitySettings& quality;
  std::map<PipelineKind, GraphicsPipeline>& pipelines;
  ComputePipeline& simulation;
  std::function<void()> followPasses;
  SceneUpscale sceneUpscale;
  // With a target frame rate: steers currentScale.
  std::optional<ResolutionController> resolution;
  float currentScale = 1.0f;
};

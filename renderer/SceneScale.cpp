/*
 * Holds the single render scale that both the scene's drawn size and the upscale pass's source
 * area are computed from, so the two agree within a frame as long as steer() does not run between
 * them.
 */
#include "renderer/SceneScale.h"

#include "vulkan/Swapchain.h"

SceneScale::SceneScale(DeviceContext& context, Swapchain& swapchain, const QualitySettings& quality)
    : swapchain(swapchain), quality(quality), sceneUpscale(context, swapchain) {}

void SceneScale::init() {
  sceneUpscale.follow();
  followQuality();
}

void SceneScale::destroy() {
  sceneUpscale.destroy();
}

void SceneScale::followSwapchain() {
  sceneUpscale.follow();
}

void SceneScale::followQuality() {
  currentScale = quality.renderScale;
  // Without a target frame rate the controller stays empty and steer() leaves the scale alone.
  resolution.reset();
  if (quality.targetFps > 0) {
    // The controller works in seconds per frame: 60 fps becomes about 0.0167.
    resolution.emplace(1.0 / quality.targetFps, QualitySettings::kMinRenderScale,
                       quality.renderScale);
  }
}

void SceneScale::steer(float frameSeconds) {
  if (resolution) {
    currentScale = resolution->frame(frameSeconds);
  }
}

VkExtent2D SceneScale::drawnExtent() const {
  return swapchain.sceneExtentAt(currentScale);
}

void SceneScale::recordUpscale(VkCommandBuffer commandBuffer) const {
  sceneUpscale.record(commandBuffer, drawnExtent());
}

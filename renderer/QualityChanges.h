#pragma once

#include "platform/QualitySettings.h"
#include "renderer/OverlayModel.h"
#include "renderer/SceneScale.h"
#include "vulkan/ComputePipeline.h"
#include "vulkan/Constants.h"
#include "vulkan/GraphicsPipeline.h"

#include <vulkan/vulkan.h>

#include <functional>
#include <map>

class DeviceContext;
class Swapchain;

// What happens when the quality settings change (F7): the swapchain's passes and targets, every
// pipeline rebuilt for them and the scene's scale following the new settings; and the figures
// of the settings in force.
class QualityChanges {
public:
  // sceneScale: what sizes and scales the scene each frame; pipelines: the renderer's graphics
  // pipelines; simulation: its particle simulation's; followPasses: what else reads the
  // swapchain's render passes or the shadow map, called after a change once they and the
  // pipelines are new.
  QualityChanges(DeviceContext& context, Swapchain& swapchain, const QualitySettings& quality,
                 SceneScale& sceneScale, std::map<PipelineKind, GraphicsPipeline>& pipelines,
                 ComputePipeline& simulation, std::function<void()> followPasses);
  QualityChanges(const QualityChanges&) = delete;
  QualityChanges& operator=(const QualityChanges&) = delete;

  // After the quality settings changed: waits for the device, rebuilds the swapchain's render
  // passes and targets, every graphics pipeline and what follows them, as a resize does.
  void apply();
  QualityFigures figures() const;

private:
  DeviceContext& context;
  Swapchain& swapchain;
  const QualitySettings& quality;
  SceneScale& sceneScale;
  std::map<PipelineKind, GraphicsPipeline>& pipelines;
  ComputePipeline& simulation;
  std::function<void()> followPasses;
};

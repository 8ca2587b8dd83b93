#pragma once

#include "renderer/PipelineKinds.h"
#include "renderer/ShadowRedraw.h"
#include "vulkan/GraphicsPipeline.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class DeviceContext;
class GameObject;
class Swapchain;

// The shadow pass: whether a frame draws the shadow map, and its recording. The map is drawn
// only when it was not drawn yet, was made anew (another size), its pipeline was swapped or a
// caster moved since it was drawn (ShadowRedraw).
class ShadowPass {
public:
  // pipelines: the renderer's graphics pipelines, the shadow pipeline among them.
  ShadowPass(DeviceContext& context, Swapchain& swapchain,
             const std::map<PipelineKind, GraphicsPipeline>& pipelines);

  // Records the pass into the frame of slot when the map needs drawing, with every caster in the
  // light's view; returns whether it did.
  bool record(VkCommandBuffer commandBuffer, uint32_t slot,
              const std::vector<std::shared_ptr<GameObject>>& casters);

private:
  // The shadow map, its pipeline and each caster's light space times model, in drawing order.
  ShadowInputs inputs(const std::vector<std::shared_ptr<GameObject>>& casters) const;

  DeviceContext& context;
  Swapchain& swapchain;
  const std::map<PipelineKind, GraphicsPipeline>& pipelines;
  ShadowRedraw redraw;
};

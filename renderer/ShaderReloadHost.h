#pragma once

#include "platform/shaders/ShaderReloadStatus.h"
#include "renderer/ShaderReload.h"
#include "vulkan/Constants.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

class ComputePipeline;
class DeviceContext;
class GraphicsPipeline;

// Live shader reload as the frame loop hosts it (SOLVENNE_SHADER_RELOAD): a ShaderReload over the
// renderer's pipelines, polled between frames and told when a slot's frame is done. While the
// switch is off there is none, and every call does nothing.
class ShaderReloadHost {
public:
  ShaderReloadHost(DeviceContext& context, bool enabled);

  // With the switch set: reloads the shaders of these pipelines, from the sources the working
  // directory's shaders were built from.
  void init(std::map<PipelineKind, GraphicsPipeline>& pipelines, ComputePipeline& compute);
  // The device is idle: destroys every pipeline replaced so far.
  void destroy();

  // At the start of a frame, after the wait for its slot: swaps in the pipelines of saved shaders.
  void poll();
  // Both fences of slot have signalled.
  void slotFinished(uint32_t slot);
  // The time spent swapping in reloaded shaders since the last call: the frame clock leaves it
  // out, so that a reload does not make the animation jump.
  std::chrono::steady_clock::duration takePause();
  // None while the switch is off.
  std::optional<ShaderReloadStatus> status() const;

private:
  DeviceContext& context;
  bool enabled;
  std::unique_ptr<ShaderReload> reload;
};

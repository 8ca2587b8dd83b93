/*
 * Owns the optional ShaderReload and forwards the frame loop's calls to it. It exists only after
 * init ran with the switch on, so each forwarding call tests the pointer first and otherwise does
 * nothing or returns an empty result.
 */
#include "renderer/ShaderReloadHost.h"

#include "renderer/PipelineKinds.h"
#include "vulkan/ComputePipeline.h"
#include "vulkan/GraphicsPipeline.h"

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

ShaderReloadHost::ShaderReloadHost(DeviceContext& context, bool enabled)
    : context(context), enabled(enabled) {}

void ShaderReloadHost::init(std::map<PipelineKind, GraphicsPipeline>& pipelines,
                            ComputePipeline& compute) {
  if (!enabled) {
    return;
  }
  std::vector<ShaderReload::Target> targets;
  for (auto& [kind, pipeline] : pipelines) {
    // The target keeps a pointer into the map. Nodes of a std::map do not move when others are
    // inserted, but erasing an entry would leave this pointer dangling.
    targets.push_back({pipelineKindName(kind), &pipeline});
  }
  targets.push_back({"particle simulation", &compute});
  reload = std::make_unique<ShaderReload>(context, std::move(targets));
  reload->start(std::filesystem::current_path());
}

void ShaderReloadHost::destroy() {
  if (reload) {
    reload->destroy();
  }
}

void ShaderReloadHost::poll() {
  if (reload) {
    reload->poll();
  }
}

void ShaderReloadHost::slotFinished(uint32_t slot) {
  if (reload) {
    reload->slotFinished(slot);
  }
}

std::chrono::steady_clock::duration ShaderReloadHost::takePause() {
  return reload ? reload->takePause() : std::chrono::steady_clock::duration{};
}

std::optional<ShaderReloadStatus> ShaderReloadHost::status() const {
  if (!reload) {
    return std::nullopt;
  }
  return reload->status();
}

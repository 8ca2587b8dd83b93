/*
 * Brings everything that depends on the quality settings up to date after they change, in an order
 * where each step can use what the step before made new. The collaborators are held by reference
 * and must outlive this object; the settings must already hold their new values when apply runs.
 * The figures combine what the settings ask for with what the swapchain and the scene's scale
 * actually use.
 */
#include "renderer/QualityChanges.h"

#include "renderer/PipelineKinds.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/Swapchain.h"
#include "vulkan/VulkanError.h"

#include <string>
#include <utility>

QualityChanges::QualityChanges(DeviceContext& context, Swapchain& swapchain,
                               const QualitySettings& quality, SceneScale& sceneScale,
                               std::map<PipelineKind, GraphicsPipeline>& pipelines,
                               ComputePipeline& simulation, std::function<void()> followPasses)
    : context(context), swapchain(swapchain), quality(quality), sceneScale(sceneScale),
      pipelines(pipelines), simulation(simulation), followPasses(std::move(followPasses)) {}

void QualityChanges::apply() {
  // Frames still in flight may use the passes, targets and pipelines replaced below.
  vkCheck(vkDeviceWaitIdle(context.device), "Failed to wait for the device to go idle!");
  swapchain.rebuild();
  sceneScale.followSwapchain();
  for (auto& [kind, pipeline] : pipelines) {
    const bool mainPass = kind != PipelineKind::ShadowStandard;
    // The rebuilt pipeline is a new handle, so its debug name has to be given again.
    pipeline.rebuild(mainPass ? quality.sampleShading : false, fragmentConstantsFor(kind, quality));
    context.nameObject(pipeline.pipeline, std::string(pipelineKindName(kind)) + " pipeline");
  }
  // Compares whole particle counts, so a change of detail that rounds to the same count keeps the
  // simulation pipeline.
  if (simulatedParticles(quality) != simulation.simulatedParticles) {
    simulation.rebuild(simulatedParticles(quality));
    context.nameObject(simulation.pipeline, "particle simulation pipeline");
  }
  followPasses();
  sceneScale.followQuality();
}

QualityFigures QualityChanges::figures() const {
  QualityFigures figures;
  figures.preset = qualityPresetName(quality.preset);
  figures.samples = static_cast<uint32_t>(swapchain.msaaSamples);
  // Asked for but with one sample per pixel, this reports false.
  figures.sampleShading = quality.sampleShading && swapchain.msaaSamples != VK_SAMPLE_COUNT_1_BIT;
  figures.renderScale = sceneScale.renderScale();
  figures.targetScale = quality.renderScale;
  figures.targetFps = quality.targetFps;
  figures.shadowMapSize = swapchain.shadowMap.extent.width;
  figures.terrainDetail = quality.terrainDetail;
  figures.sandDetail = quality.sandDetail;
  figures.particleDetail = quality.particleDetail;
  return figures;
}

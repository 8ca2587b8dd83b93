#include "renderer/QualityChanges.h"

#include "renderer/PipelineKinds.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/Swapchain.h"
#include "vulkan/VulkanError.h"

#include <string>
#include <utility>

QualityChanges::QualityChanges(DeviceContext& context, Swapchain& swapchain,
                               const QualitySettings& quality,
                               std::map<PipelineKind, GraphicsPipeline>& pipelines,
                               ComputePipeline& simulation, std::function<void()> followPasses)
    : context(context), swapchain(swapchain), quality(quality), pipelines(pipelines),
      simulation(simulation), followPasses(std::move(followPasses)),
      sceneUpscale(context, swapchain) {}

void QualityChanges::init() {
  sceneUpscale.follow();
  followRenderScale();
}

void QualityChanges::destroy() {
  sceneUpscale.destroy();
}

void QualityChanges::apply() {
  vkCheck(vkDeviceWaitIdle(context.device), "Failed to wait for the device to go idle!");
  swapchain.rebuild();
  sceneUpscale.follow();
  for (auto& [kind, pipeline] : pipelines) {
    const bool mainPass = kind != PipelineKind::ShadowStandard;
    pipeline.rebuild(mainPass ? quality.sampleShading : false, fragmentConstantsFor(kind, quality));
    context.nameObject(pipeline.pipeline, std::string(pipelineKindName(kind)) + " pipeline");
  }
  if (simulatedParticles(quality) != simulation.simulatedParticles) {
    simulation.rebuild(simulatedParticles(quality));
    context.nameObject(simulation.pipeline, "particle simulation pipeline");
  }
  followPasses();
  followRenderScale();
}

void QualityChanges::followSwapchain() {
  sceneUpscale.follow();
}

void QualityChanges::followRenderScale() {
  currentScale = quality.renderScale;
  resolution.reset();
  if (quality.targetFps > 0) {
    resolution.emplace(1.0 / quality.targetFps, QualitySettings::kMinRenderScale,
                       quality.renderScale);
  }
}

void QualityChanges::steer(float frameSeconds) {
  if (resolution) {
    currentScale = resolution->frame(frameSeconds);
  }
}

VkExtent2D QualityChanges::drawnExtent() const {
  return swapchain.sceneExtentAt(currentScale);
}

void QualityChanges::recordUpscale(VkCommandBuffer commandBuffer) const {
  sceneUpscale.record(commandBuffer, drawnExtent());
}

QualityFigures QualityChanges::figures() const {
  QualityFigures figures;
  figures.preset = qualityPresetName(quality.preset);
  figures.samples = static_cast<uint32_t>(swapchain.msaaSamples);
  figures.sampleShading = quality.sampleShading && swapchain.msaaSamples != VK_SAMPLE_COUNT_1_BIT;
  figures.renderScale = currentScale;
  figures.targetScale = quality.renderScale;
  figures.targetFps = quality.targetFps;
  figures.shadowMapSize = swapchain.shadowMap.extent.width;
  figures.terrainDetail = quality.terrainDetail;
  figures.sandDetail = quality.sandDetail;
  figures.particleDetail = quality.particleDetail;
  return figures;
}

#include "tests/gpu/GpuTest.h"
#include "tests/gpu/ResourceReadback.h"

#include "renderer/PipelineKinds.h"
#include "renderer/QualityChanges.h"
#include "renderer/SceneScale.h"
#include "vulkan/ComputePipeline.h"
#include "vulkan/Swapchain.h"

#include <map>

class QualityChangesTest : public GpuTest {};

// Each preset step (F7) leaves the particle simulation built for the preset's share of the
// particles (its dispatch follows that share): a quarter in balanced and fast, all of them in the
// design again. The picture hardly shows it, so the simulation itself is asked.
TEST_F(QualityChangesTest, PresetStepsRebuildTheSimulationForThePresetsParticles) {
  // The upscale pass of the fast preset loads its shaders from the stage directory.
  WorkingDirectory inStage(SOLVENNE_STAGE_DIR);
  QualitySettings quality;
  Swapchain swapchain(window(), context(), quality);
  swapchain.init();
  std::map<PipelineKind, GraphicsPipeline> pipelines;
  ComputePipeline simulation(SOLVENNE_STAGE_DIR "/shaders/particles.comp.spv", &context());
  simulation.init();
  ASSERT_EQ(simulation.simulatedParticles, kParticleCount);
  SceneScale sceneScale(context(), swapchain, quality);
  sceneScale.init();
  QualityChanges changes(context(), swapchain, quality, sceneScale, pipelines, simulation, [] {});

  const struct {
    QualityPreset preset;
    uint32_t simulated;
  } steps[] = {{QualityPreset::Balanced, kParticleCount / 4},
               {QualityPreset::Fast, kParticleCount / 4},
               {QualityPreset::Design, kParticleCount}};
  for (const auto& step : steps) {
    SCOPED_TRACE(qualityPresetName(step.preset));
    quality = qualityPresetValues(step.preset);
    changes.apply();
    EXPECT_EQ(simulation.simulatedParticles, step.simulated);
  }

  sceneScale.destroy();
  simulation.destroy();
  swapchain.cleanup(false);
}

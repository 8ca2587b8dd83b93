/*
 * Gathers a pipeline's stages, with new code where there is some, and has checkPipelineStages
 * compare them with what the pipeline offers.
 */
#include "vulkan/ReloadablePipeline.h"

std::optional<PipelineMismatch>
ReloadablePipeline::mismatchWith(const ShaderCode& replacements) const {
  const ShaderCode& inUse = stageCode();
  std::vector<PipelineStageCode> stages;
  for (const StagePath& stage : stagePaths()) {
    auto replaced = replacements.find(stage.path);
    const bool checked = replaced != replacements.end();
    // The code is passed by pointer, so both maps must stay unchanged until the check returns.
    stages.push_back({stage.stage, stage.path, checked ? &replaced->second : &inUse.at(stage.path),
                      checked, specialisation(stage.stage), pushConstants(stage.stage)});
  }
  return checkPipelineStages(stages, setBindings(), vertexAttributes());
}

void ReloadablePipeline::requireFittingStages() const {
  // Passing the stages' own code as its replacements marks each stage as checked.
  if (const std::optional<PipelineMismatch> mismatch = mismatchWith(stageCode())) {
    throw pipelineMismatchError(*mismatch);
  }
}

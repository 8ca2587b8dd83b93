#pragma once

#include "vulkan/ShaderInterface.h"
#include "vulkan/ShaderModule.h"

#include <vulkan/vulkan.h>

#include <optional>
#include <string>
#include <vector>

// One shader stage of a pipeline and the SPIR-V file it reads.
struct StagePath {
  VkShaderStageFlagBits stage;
  std::string path;
};

// A pipeline, graphics or compute, as a shader reload sees it: its stages and the code they were
// built with, what new code must fit, and a pipeline built with new code taking the place of the
// one in use.
class ReloadablePipeline {
public:
  // The stages in pipeline order (vertex, tessellation control and evaluation, geometry,
  // fragment; or compute) with the files they read.
  virtual std::vector<StagePath> stagePaths() const = 0;
  // The SPIR-V of each stage, by its path: read from the files once, by the first build.
  virtual const ShaderCode& stageCode() const = 0;

  // What the stages' code must fit: the bindings of the layout's set 0, the vertex input, the
  // values the pipeline gives a stage's specialisation constants, and whether the layout has push
  // constants for the stage.
  virtual const std::vector<VkDescriptorSetLayoutBinding>& setBindings() const = 0;
  virtual const std::vector<VkVertexInputAttributeDescription>& vertexAttributes() const = 0;
  virtual Specialisation specialisation(VkShaderStageFlagBits stage) const = 0;
  virtual bool pushConstants(VkShaderStageFlagBits stage) const = 0;

  // A pipeline like the one in use, over the same layout, whose stages take their code from
  // replacements where it has some. The caller owns it; nothing of this object changes.
  virtual VkPipeline buildReplacement(const ShaderCode& replacements) const = 0;
  // Puts pipeline, built by buildReplacement from replacements, in the place of the one in use
  // and returns that one, which the caller destroys once no frame uses it. Later builds use the
  // replaced code too.
  virtual VkPipeline swapIn(VkPipeline pipeline, const ShaderCode& replacements) = 0;

  // Whether the stages fit the pipeline and each other, each taking its code from replacements
  // where it has some and otherwise from stageCode; only the replaced stages are checked against
  // the pipeline, and the neighbours of replaced stages against each other. Stages are named by
  // their files. None when they fit, else the first mismatch.
  std::optional<PipelineMismatch> mismatchWith(const ShaderCode& replacements) const;

protected:
  ~ReloadablePipeline() = default;

  // Before the first pipeline is made: the files' code is checked as a reload checks a rebuilt
  // shader, so that a stage reading what no stage writes, or a descriptor the layout lacks, is
  // stopped with its file named instead of reaching the driver.
  void requireFittingStages() const;
};

#include "renderer/ShaderReload.h"

#include "platform/Files.h"
#include "platform/shaders/ShaderCompiler.h"
#include "vulkan/ComputePipeline.h"
#include "vulkan/Constants.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/GraphicsPipeline.h"
#include "vulkan/ShaderInterface.h"

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

namespace {

constexpr const char* kPrefix = "Shader reload: ";

// The path a pipeline reads a source's SPIR-V from, relative to the run directory.
std::string spirvPathOf(const fs::path& source) {
  return "shaders/" + source.filename().string() + ".spv";
}

std::vector<StagePath> stagePathsOf(const ShaderReload::Target& target) {
  if (target.compute != nullptr) {
    return {{VK_SHADER_STAGE_COMPUTE_BIT, target.compute->shaderPath}};
  }
  return stagePathsOf(target.graphics->configuration());
}

bool uses(const ShaderReload::Target& target, const ShaderCode& code) {
  for (const StagePath& stage : stagePathsOf(target)) {
    if (code.contains(stage.path)) {
      return true;
    }
  }
  return false;
}

VkPipeline& handleOf(ShaderReload::Target& target) {
  return target.compute != nullptr ? target.compute->pipeline : target.graphics->pipeline;
}

// The code the target's pipeline in use was built with, by stage path.
const ShaderCode& codeOf(const ShaderReload::Target& target) {
  return target.compute != nullptr ? target.compute->stageCode() : target.graphics->stageCode();
}

// The values the target's pipeline gives the specialisation constants of a stage.
Specialisation specialisationOf(const ShaderReload::Target& target, VkShaderStageFlagBits stage) {
  Specialisation values;
  if (target.compute != nullptr) {
    values[0] = target.compute->workGroupSize();
  } else if (stage == VK_SHADER_STAGE_VERTEX_BIT) {
    const std::vector<float>& constants = target.graphics->configuration().vertexConstants;
    for (uint32_t i = 0; i < constants.size(); ++i) {
      values[i] = std::bit_cast<uint32_t>(constants[i]);
    }
  }
  return values;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) {
      text += i + 1 == names.size() ? " and " : ", ";
    }
    text += names[i];
  }
  return text;
}

std::string clockNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::ostringstream text;
  text << std::put_time(&local, "%H:%M:%S");
  return text.str();
}

} // namespace

ShaderReload::ShaderReload(DeviceContext& context, std::vector<Target> targets)
    : context(context), targets(std::move(targets)), retired(kFramesInFlight) {}

void ShaderReload::start(const fs::path& directory) {
  runDirectory = directory;
  std::string problem;
  std::optional<fs::path> sources = findShaderSources(runDirectory, problem);
  if (sources && ::access(shaderCompilerPath(), X_OK) != 0) {
    problem = std::string("the shader compiler ") + shaderCompilerPath() + " cannot be run";
    sources.reset();
  }
  if (sources) {
    for (const fs::path& watched : {*sources, shaderIncludeDirectory(*sources)}) {
      std::string error;
      std::error_code missing;
      if (fs::is_directory(watched, missing) && !watch.add(watched, error)) {
        problem = "cannot watch " + watched.string() + " (" + error + ")";
        sources.reset();
        break;
      }
    }
  }
  if (!sources) {
    std::cerr << "Warning: SOLVENNE_SHADER_RELOAD is off for this run: " << problem << "."
              << std::endl;
    return;
  }
  sourceDirectory = *sources;
  dependencies = ShaderDependencies::scan(sourceDirectory);
  current.watching = true;
  std::cout << kPrefix << "watching " << sourceDirectory.string() << std::endl;
}

void ShaderReload::poll() {
  if (!current.watching) {
    return;
  }
  const std::vector<fs::path> changes = watch.takeChanges();
  if (changes.empty()) {
    return;
  }
  const auto started = std::chrono::steady_clock::now();
  // Read again: an edit may have added or removed an #include, or a new shader file.
  dependencies = ShaderDependencies::scan(sourceDirectory);
  std::vector<fs::path> sources;
  std::string saved;
  for (const fs::path& change : changes) {
    const std::string name = change.lexically_relative(sourceDirectory).string();
    const bool included = change.parent_path() == shaderIncludeDirectory(sourceDirectory);
    if (included && sharedWithProgram(change)) {
      report(name, false, "compiled into the program too: rebuild it to use the change", 0.0);
      std::cerr << kPrefix << name
                << " is compiled into the program as well as into the shaders: rebuild the "
                   "program (cmake --build build) to use the change; no shader was reloaded for it"
                << std::endl;
      continue;
    }
    const std::vector<fs::path> users = dependencies.sourcesUsing(change);
    if (users.empty()) {
      continue; // a file no shader uses: an editor's backup or swap file, say
    }
    saved += (saved.empty() ? "" : ", ") + name;
    for (const fs::path& user : users) {
      if (std::find(sources.begin(), sources.end(), user) == sources.end()) {
        sources.push_back(user);
      }
    }
  }
  if (sources.empty()) {
    return;
  }
  std::string outcome;
  bool succeeded = false;
  try {
    succeeded = reload(sources, outcome);
  } catch (const std::exception& error) {
    // Out of host memory, say: the run goes on as before.
    outcome = error.what();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  report(saved, succeeded, outcome, seconds);
  if (succeeded) {
    std::cout << kPrefix << saved << ": " << outcome << " in " << std::fixed << std::setprecision(2)
              << seconds << " s" << std::defaultfloat << std::endl;
  } else {
    std::cerr << kPrefix << saved << ": " << outcome
              << "\nShader reload: the previous pipelines stay; save again to retry" << std::endl;
  }
}

bool ShaderReload::reload(const std::vector<fs::path>& sources, std::string& outcome) {
  ShaderCode code;
  if (!compileAll(sources, code, outcome)) {
    return false;
  }
  std::vector<Target*> affected;
  for (Target& target : targets) {
    if (uses(target, code)) {
      if (!fits(target, code, outcome)) {
        return false;
      }
      affected.push_back(&target);
    }
  }

  // Every new pipeline first: one that fails leaves all the old ones in use.
  std::vector<Replacement> built;
  for (Target* target : affected) {
    try {
      const VkPipeline pipeline = target->compute != nullptr
                                      ? target->compute->buildReplacement(code)
                                      : target->graphics->buildReplacement(code);
      built.push_back({target, pipeline});
    } catch (const std::exception& error) {
      for (const Replacement& replacement : built) {
        vkDestroyPipeline(context.device, replacement.pipeline, nullptr);
      }
      outcome = "the " + target->name + " pipeline could not be built: " + error.what();
      return false;
    }
  }

  std::vector<std::string> names;
  VkDevice device = context.device;
  for (const Replacement& replacement : built) {
    const VkPipeline old = std::exchange(handleOf(*replacement.target), replacement.pipeline);
    if (replacement.target->compute != nullptr) {
      replacement.target->compute->keepCode(code);
    } else {
      replacement.target->graphics->keepCode(code);
    }
    retired.retire([device, old] { vkDestroyPipeline(device, old, nullptr); });
    context.nameObject(replacement.pipeline, replacement.target->name + " pipeline");
    names.push_back(replacement.target->name);
  }
  writeOut(code);
  outcome = names.empty()
                ? "compiled; no pipeline uses it"
                : "rebuilt the " + listed(names) + (names.size() == 1 ? " pipeline" : " pipelines");
  return true;
}

bool ShaderReload::compileAll(const std::vector<fs::path>& sources, ShaderCode& code,
                              std::string& why) const {
  const fs::path includeDirectory = shaderIncludeDirectory(sourceDirectory);
  for (const fs::path& source : sources) {
    CompiledShader compiled = compileShader(source, includeDirectory);
    if (!compiled.ok()) {
      why = "compile error\n" + compiled.error;
      return false;
    }
    const std::string name = source.filename().string();
    if (const std::string invalid = validateSpirv(compiled.words); !invalid.empty()) {
      why = "the SPIR-V of " + name + " is not valid: " + invalid;
      return false;
    }
    code[spirvPathOf(source)] = std::move(compiled.words);
  }
  return true;
}

bool ShaderReload::fits(const Target& target, const ShaderCode& code, std::string& why) const {
  const DescriptorSetLayout* layout = target.compute != nullptr
                                          ? target.compute->descriptorSetLayout.get()
                                          : target.graphics->configuration().setLayout;
  static const std::vector<VkVertexInputAttributeDescription> kNoAttributes;
  const std::vector<VkVertexInputAttributeDescription>& attributes =
      target.compute != nullptr ? kNoAttributes
                                : target.graphics->configuration().attributeDescriptions;
  static const std::vector<VkDescriptorSetLayoutBinding> kNoBindings;
  // Every stage, the replaced ones from code, the others from the pipeline in use.
  struct Stage {
    VkShaderStageFlagBits stage;
    std::string name;
    bool replaced;
    ShaderInterface shader;
  };
  std::vector<Stage> stages;
  const ShaderCode& inUse = codeOf(target);
  for (const StagePath& stage : stagePathsOf(target)) {
    auto replaced = code.find(stage.path);
    const std::vector<uint32_t>& words =
        replaced != code.end() ? replaced->second : inUse.at(stage.path);
    const std::string name = fs::path(stage.path).stem().string();
    std::string problem;
    std::optional<ShaderInterface> shader = reflectShader(words, stage.stage, problem);
    if (shader && replaced != code.end()) {
      problem = checkShaderInterface(*shader, stage.stage,
                                     layout != nullptr ? layout->bindings : kNoBindings, attributes,
                                     specialisationOf(target, stage.stage));
    }
    if (!problem.empty()) {
      why = name + " does not fit the " + target.name + " pipeline: " + problem;
      return false;
    }
    stages.push_back({stage.stage, name, replaced != code.end(), std::move(*shader)});
  }
  // Each stage reads what the stage before it writes.
  for (size_t i = 1; i < stages.size(); ++i) {
    const Stage& producer = stages[i - 1];
    const Stage& consumer = stages[i];
    if (!producer.replaced && !consumer.replaced) {
      continue;
    }
    const std::string problem =
        checkStageInterface(producer.shader, producer.stage, consumer.shader, consumer.stage);
    if (!problem.empty()) {
      why = (consumer.replaced ? consumer.name : producer.name) + " does not fit the " +
            target.name + " pipeline: " + problem;
      return false;
    }
  }
  return true;
}

void ShaderReload::writeOut(const ShaderCode& code) const {
  for (const auto& [path, words] : code) {
    std::vector<char> bytes(words.size() * sizeof(uint32_t));
    std::memcpy(bytes.data(), words.data(), bytes.size());
    const fs::path file = runDirectory / path;
    if (const std::string problem = replaceFile(file, bytes); !problem.empty()) {
      std::cerr << "Warning: " << file.string() << " was not replaced (" << problem
                << "): the next start uses the SPIR-V from before" << std::endl;
    }
  }
}

void ShaderReload::report(const std::string& file, bool succeeded, const std::string& outcome,
                          double seconds) {
  current.reloaded = true;
  current.file = file;
  current.succeeded = succeeded;
  current.outcome = outcome;
  current.seconds = seconds;
  current.clock = clockNow();
}

/*
 * Puts recompiled shaders into the running pipelines without a restart. start() finds and watches
 * the source directories, and poll() does nothing until that has succeeded. From then on poll()
 * hands the watch's events to the rebuilds and takes back a batch of compiled shaders when one is
 * ready, which finish() passes to reload() and reports. reload() checks the whole batch and builds
 * every new pipeline before it swaps the first, so a bad shader leaves the running pipelines as
 * they were. Replaced pipelines go to a retire queue, and the accepted SPIR-V is written to the
 * run directory.
 */
#include "renderer/ShaderReload.h"

#include "platform/Files.h"
#include "platform/shaders/ShaderCompiler.h"
#include "platform/shaders/ShaderSources.h"
#include "vulkan/Constants.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/ReloadablePipeline.h"
#include "vulkan/ShaderInterface.h"

#include <unistd.h>

#include <algorithm>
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
  // The source's directory is dropped: upscale.frag gives "shaders/upscale.frag.spv". The result
  // has to be spelled exactly like the pipelines' stage paths, because uses() looks those up as
  // keys.
  return "shaders/" + source.filename().string() + ".spv";
}

// One replaced stage is enough: a pipeline whose fragment shader alone is in the batch still needs
// a rebuild.
bool uses(const ShaderReload::Target& target, const ShaderCode& code) {
  for (const StagePath& stage : target.pipeline->stagePaths()) {
    if (code.contains(stage.path)) {
      return true;
    }
  }
  return false;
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
  // From here on an empty sources means that reloading stays off, with problem holding the reason
  // for the warning below.
  if (sources && ::access(shaderCompilerPath(), X_OK) != 0) {
    problem = std::string("the shader compiler ") + shaderCompilerPath() + " cannot be run";
    sources.reset();
  }
  if (sources) {
    for (const fs::path& watched : {*sources, shaderIncludeDirectory(*sources)}) {
      std::string error;
      std::error_code missing;
      // A missing directory is skipped without an error, so shaders without an include directory
      // can still be watched. A directory that exists but cannot be watched turns reloading off.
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
  rebuilds = std::make_unique<ShaderRebuilds>(sourceDirectory);
  rebuilds->start();
  // Set only once rebuilds exists, because poll() takes this flag as leave to use it.
  current.watching = true;
  std::cout << kPrefix << "watching " << sourceDirectory.string() << std::endl;
}

void ShaderReload::poll() {
  if (!current.watching) {
    return;
  }
  const auto began = std::chrono::steady_clock::now();
  // The watch goes first, so that the rebuilds know of the newest saves before they are asked for
  // a batch.
  const bool compared = followWatch();
  std::optional<ShaderBatch> batch = rebuilds->poll(began);
  if (batch) {
    finish(*batch);
  }
  // Only polls that finished a batch or compared the sources count towards paused; the ordinary
  // ones are left out.
  if (batch || compared) {
    paused += std::chrono::steady_clock::now() - began;
  }
}

// Hands what the watch saw to the rebuilds; true when it compared every source (lost events).
bool ShaderReload::followWatch() {
  const WatchEvents events = watch.take();
  if (events.empty()) {
    return false;
  }
  for (const fs::path& change : events.saved) {
    const std::string name = change.lexically_relative(sourceDirectory).string();
    // A header that the C++ code includes as well would differ between the program and the shaders
    // if only the shaders were reloaded, so it is reported as not reloaded.
    if (change.parent_path() == shaderIncludeDirectory(sourceDirectory) &&
        sharedWithProgram(change)) {
      report(name, false, "compiled into the program too: rebuild it to use the change", 0.0);
      std::cerr << kPrefix << name
                << " is compiled into the program as well as into the shaders: rebuild the "
                   "program (cmake --build build) to use the change; no shader was reloaded for it"
                << std::endl;
    }
  }
  for (const fs::path& directory : events.lost) {
    // A directory that was lost and came back within the same take gets no warning here; the
    // message about returned directories below covers it.
    if (std::find(events.returned.begin(), events.returned.end(), directory) ==
        events.returned.end()) {
      std::cerr << "Warning: " << kPrefix << directory.string()
                << " was removed or replaced: its saves are not seen until it is back" << std::endl;
    }
  }
  const std::vector<fs::path> found = rebuilds->notice(events, std::chrono::steady_clock::now());
  // Ordinary saves end here. Only an overflow or a returned directory means that saves may have
  // gone unseen, and only then is the result of the comparison printed.
  if (!events.overflowed && events.returned.empty()) {
    return false;
  }
  std::vector<std::string> names;
  for (const fs::path& file : found) {
    names.push_back(file.lexically_relative(sourceDirectory).string());
  }
  std::vector<std::string> returned;
  for (const fs::path& directory : events.returned) {
    returned.push_back(directory.string());
  }
  std::cout << kPrefix
            << (events.overflowed ? "saves were lost (the watch's queue overflowed)"
                                  : "watching " + listed(returned) + " again")
            << "; compared every source with what was compiled: "
            << (names.empty() ? "none differs"
                              : listed(names) + (names.size() == 1 ? " differs" : " differ"))
            << std::endl;
  return true;
}

void ShaderReload::finish(const ShaderBatch& batch) {
  std::string outcome;
  bool succeeded = false;
  try {
    // An exception skips the assignment, so succeeded stays false and the failure branch below
    // reports the exception's text.
    succeeded = reload(batch, outcome);
  } catch (const std::exception& error) {
    // Out of host memory, say: the run goes on as before.
    outcome = error.what();
  }
  // Counted from when the save was noticed, so it includes the wait for the compiler and not just
  // the work done in this call.
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - batch.noticed).count();
  report(batch.saved, succeeded, outcome, seconds);
  if (succeeded) {
    std::cout << kPrefix << batch.saved << ": " << outcome << " in " << std::fixed
              << std::setprecision(2) << seconds << " s" << std::defaultfloat << std::endl;
  } else {
    std::cerr << kPrefix << batch.saved << ": " << outcome
              << "\nShader reload: the previous pipelines stay; save again to retry" << std::endl;
  }
}

bool ShaderReload::reload(const ShaderBatch& batch, std::string& outcome) {
  ShaderCode code;
  if (!takeCode(batch, code, outcome)) {
    return false;
  }
  std::vector<Target*> affected;
  for (Target& target : targets) {
    if (uses(target, code)) {
      // A misfit ends the reload before anything has been built, so there is nothing to undo.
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
      built.push_back({target, target->pipeline->buildReplacement(code)});
    } catch (const std::exception& error) {
      // These pipelines were never swapped in, so no command buffer refers to them and they can be
      // destroyed at once.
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
    const VkPipeline old = replacement.target->pipeline->swapIn(replacement.pipeline, code);
    // Frames still in flight may be using the old pipeline, so its destruction is queued. The
    // lambda copies both handles and does not depend on this object.
    retired.retire([device, old] { vkDestroyPipeline(device, old, nullptr); });
    context.nameObject(replacement.pipeline, replacement.target->name + " pipeline");
    names.push_back(replacement.target->name);
  }
  // Written last, so the files receive only code that passed every check. Code that no pipeline
  // uses is written too.
  writeOut(code);
  outcome = names.empty()
                ? "compiled; no pipeline uses it"
                : "rebuilt the " + listed(names) + (names.size() == 1 ? " pipeline" : " pipelines");
  return true;
}

bool ShaderReload::takeCode(const ShaderBatch& batch, ShaderCode& code, std::string& why) const {
  // sources[i] and compiled[i] belong together. The first bad shader rejects the whole batch; code
  // may be partly filled by then, but reload() drops it.
  for (size_t i = 0; i < batch.sources.size(); ++i) {
    const CompiledShader& compiled = batch.compiled[i];
    if (!compiled.ok()) {
      why = "compile error\n" + compiled.error;
      return false;
    }
    const std::string name = batch.sources[i].filename().string();
    // Validated before use, since Vulkan requires valid SPIR-V and a driver need not report a
    // module that breaks this.
    if (const std::string invalid = validateSpirv(compiled.words); !invalid.empty()) {
      why = "the SPIR-V of " + name + " is not valid: " + invalid;
      return false;
    }
    code[spirvPathOf(batch.sources[i])] = compiled.words;
  }
  return true;
}

bool ShaderReload::fits(const Target& target, const ShaderCode& code, std::string& why) const {
  // The replaced stages are checked; the others keep the code of the pipeline in use.
  const std::optional<PipelineMismatch> mismatch = target.pipeline->mismatchWith(code);
  if (mismatch) {
    // stem() removes only the last extension: "shaders/upscale.frag.spv" is reported as
    // "upscale.frag".
    why = fs::path(mismatch->stage).stem().string() + " does not fit the " + target.name +
          " pipeline: " + mismatch->problem;
    return false;
  }
  return true;
}

void ShaderReload::writeOut(const ShaderCode& code) const {
  for (const auto& [path, words] : code) {
    // SPIR-V is a stream of 32-bit words: 300 words make 1200 bytes, copied in the host's byte
    // order.
    std::vector<char> bytes(words.size() * sizeof(uint32_t));
    std::memcpy(bytes.data(), words.data(), bytes.size());
    const fs::path file = runDirectory / path;
    // A failed write is only a warning and the loop goes on, because the running pipelines already
    // use the new code.
    if (const std::string problem = replaceFile(file, bytes); !problem.empty()) {
      std::cerr << "Warning: " << file.string() << " was not replaced (" << problem
                << "): the next start uses the SPIR-V from before" << std::endl;
    }
  }
}

void ShaderReload::report(const std::string& file, bool succeeded, const std::string& outcome,
                          double seconds) {
  // Only the latest result is kept: a batch finished in the same poll overwrites the report of a
  // shared header.
  current.reloaded = true;
  current.file = file;
  current.succeeded = succeeded;
  current.outcome = outcome;
  current.seconds = seconds;
  current.clock = clockNow();
}

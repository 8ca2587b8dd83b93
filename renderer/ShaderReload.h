#pragma once

#include "platform/DirectoryWatch.h"
#include "platform/shaders/ShaderReloadStatus.h"
#include "platform/shaders/ShaderSources.h"
#include "vulkan/RetiredObjects.h"
#include "vulkan/ShaderModule.h"

#include <filesystem>
#include <string>
#include <vector>

class ComputePipeline;
class DeviceContext;
class GraphicsPipeline;

// Live shader reload. Watches the GLSL sources the run directory was built from; a saved source
// is compiled with the build's options, its SPIR-V validated and its interface checked against
// the layout and vertex input of every pipeline that uses it and against the stages next to it;
// the other stages keep the code
// their pipeline was built with (never read back from the run directory, whose files are older
// when writing them failed). Then, between two frames, those
// pipelines get new Vulkan pipelines in place (whatever points at a GraphicsPipeline draws with
// the new one), the old ones are destroyed once no frame in flight can use them, and the new
// SPIR-V replaces the run directory's file. Any failure keeps every previous pipeline and prints
// why; saving again retries.
class ShaderReload {
public:
  struct Target {
    std::string name; // as the messages call it: "terrain", "particle simulation"
    GraphicsPipeline* graphics = nullptr;
    ComputePipeline* compute = nullptr;
  };

  ShaderReload(DeviceContext& context, std::vector<Target> targets);
  ShaderReload(const ShaderReload&) = delete;
  ShaderReload& operator=(const ShaderReload&) = delete;

  // Finds the sources of runDirectory (the working directory, where the pipelines read their
  // SPIR-V) and starts watching them; without them, one warning, and reload stays off.
  void start(const std::filesystem::path& runDirectory);
  // Between two frames: reloads what was saved since the last call. Never throws for a shader.
  void poll();
  // Both fences of slot have signalled.
  void slotFinished(uint32_t slot) { retired.slotFinished(slot); }
  // The device is idle: destroys every pipeline replaced so far.
  void destroy() { retired.destroyAll(); }

  const ShaderReloadStatus& status() const { return current; }

private:
  struct Replacement {
    Target* target;
    VkPipeline pipeline;
  };

  // Compiles, checks and swaps in every pipeline using sources; false with why on a failure.
  bool reload(const std::vector<std::filesystem::path>& sources, std::string& outcome);
  bool compileAll(const std::vector<std::filesystem::path>& sources, ShaderCode& code,
                  std::string& why) const;
  bool fits(const Target& target, const ShaderCode& code, std::string& why) const;
  void writeOut(const ShaderCode& code) const;
  void report(const std::string& file, bool succeeded, const std::string& outcome, double seconds);

  DeviceContext& context;
  std::vector<Target> targets;
  std::filesystem::path runDirectory;
  std::filesystem::path sourceDirectory;
  DirectoryWatch watch;
  ShaderDependencies dependencies;
  RetiredObjects retired;
  ShaderReloadStatus current;
};

#pragma once

#include "platform/DirectoryWatch.h"
#include "platform/shaders/ShaderRebuilds.h"
#include "platform/shaders/ShaderReloadStatus.h"
#include "vulkan/RetiredObjects.h"
#include "vulkan/ShaderModule.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DeviceContext;
class ReloadablePipeline;

// Live shader reload. Watches the GLSL sources the run directory was built from; the stage
// sources a save touches are compiled with the build's options by compilers running beside the
// frame loop (frames go on with the old pipelines meanwhile; saves within 100 ms of each other
// are one reload). At the start of the first frame after all have ended, their SPIR-V is
// validated and its interface checked against the layout and vertex input of every pipeline
// that uses it and against the stages next to it; the other stages keep the code their pipeline
// was built with (never read back from the run directory, whose files are older when writing
// them failed). Then those pipelines get new Vulkan pipelines in place (whatever points at a
// pipeline object draws with the new one), the old ones are destroyed once no frame in flight
// can use them, and the new SPIR-V replaces the run directory's file. Any failure keeps every
// previous pipeline and prints why; saving again retries. Lost watch events (a queue overflow, a
// directory replaced) are made good by comparing every source with what was last compiled.
class ShaderReload {
public:
  struct Target {
    std::string name; // as the messages call it: "terrain", "particle simulation"
    ReloadablePipeline* pipeline = nullptr;
  };

  ShaderReload(DeviceContext& context, std::vector<Target> targets);
  ShaderReload(const ShaderReload&) = delete;
  ShaderReload& operator=(const ShaderReload&) = delete;

  // Finds the sources of runDirectory (the working directory, where the pipelines read their
  // SPIR-V) and starts watching them; without them, one warning, and reload stays off.
  void start(const std::filesystem::path& runDirectory);
  // At the start of a frame: notices saves, starts their compiles and swaps in the pipelines of
  // compiles that have ended. Never waits for a compiler; never throws for a shader.
  void poll();
  // The time spent in poll swapping pipelines (or comparing sources) since the last call: the
  // frame clock leaves it out, so that a reload does not make the animation jump.
  std::chrono::steady_clock::duration takePause() { return std::exchange(paused, {}); }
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

  // Checks the compiled batch and swaps in every pipeline using it; false with why on a failure.
  bool reload(const ShaderBatch& batch, std::string& outcome);
  bool takeCode(const ShaderBatch& batch, ShaderCode& code, std::string& why) const;
  bool followWatch();
  void finish(const ShaderBatch& batch);
  bool fits(const Target& target, const ShaderCode& code, std::string& why) const;
  void writeOut(const ShaderCode& code) const;
  void report(const std::string& file, bool succeeded, const std::string& outcome, double seconds);

  DeviceContext& context;
  std::vector<Target> targets;
  std::filesystem::path runDirectory;
  std::filesystem::path sourceDirectory;
  DirectoryWatch watch;
  std::unique_ptr<ShaderRebuilds> rebuilds;
  std::chrono::steady_clock::duration paused{};
  RetiredObjects retired;
  ShaderReloadStatus current;
};

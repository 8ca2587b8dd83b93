#pragma once

#include "platform/DirectoryWatch.h"
#include "platform/shaders/ShaderCompiler.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The compiles of a save that have all ended.
struct ShaderBatch {
  std::string saved; // the saved files, relative to the source directory, ", "-separated
  std::vector<std::filesystem::path> sources;
  std::vector<CompiledShader> compiled; // one for each source, in the same order
  // When the first save of the batch was noticed.
  std::chrono::steady_clock::time_point noticed;
};

// Turns saved files into compiles without ever waiting for one: a saved file reaches every
// stage source that includes it (as the compiler last reported), saves that follow each other
// within kQuietTime are one batch, every compile of a batch starts at once as a child process,
// and poll hands the batch over once all have ended. Also remembers the content of every file as
// it was last compiled, so that after lost events the files that changed are found by content.
class ShaderRebuilds {
public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::chrono::milliseconds kQuietTime{100};

  ShaderRebuilds(std::filesystem::path sourceDirectory,
                 std::string compiler = shaderCompilerPath());
  ~ShaderRebuilds();
  ShaderRebuilds(const ShaderRebuilds&) = delete;
  ShaderRebuilds& operator=(const ShaderRebuilds&) = delete;

  // Asks the compiler, for every stage source at once, what it includes; the answers arrive
  // through poll, and saves wait for them.
  void start();
  // Takes what the watch saw at now. After lost events (an overflow, a directory that
  // returned), every source and included file is compared with what was last compiled and
  // those that differ count as saved: they are returned (sorted).
  std::vector<std::filesystem::path> notice(const WatchEvents& events, Clock::time_point now);
  // Never blocks: starts the waiting batch once kQuietTime has passed since its last save,
  // and returns a batch whose compiles have all ended.
  std::optional<ShaderBatch> poll(Clock::time_point now);
  // A batch is compiling, or the dependencies are being learned.
  bool busy() const;

  // The stage sources that use file: the file itself when it is a stage source of the
  // directory, every source that included it in its last compile; sorted.
  std::vector<std::filesystem::path> sourcesUsing(const std::filesystem::path& file) const;

private:
  struct Running;

  void learn(const std::filesystem::path& source, const CompiledShader& compiled,
             const std::map<std::filesystem::path, std::string>& read);
  std::vector<std::filesystem::path> differing() const;

  std::filesystem::path sourceDirectory;
  std::filesystem::path includeDirectory;
  std::string compiler;
  // Each stage source and the files its last compile read, as normalised paths.
  std::map<std::filesystem::path, std::set<std::filesystem::path>> uses;
  // The content of every file as last compiled.
  std::map<std::filesystem::path, std::string> compiledContent;
  std::vector<std::unique_ptr<Running>> scans;
  std::vector<std::filesystem::path> waiting; // saved, not compiling yet
  Clock::time_point firstSave;
  Clock::time_point lastSave;
  std::unique_ptr<ShaderBatch> batch; // compiling
  std::vector<std::unique_ptr<Running>> compiles;
};

#pragma once

#include "platform/Subprocess.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// GLSL to SPIR-V while the program runs, by the build's own compiler (glslc) with the options
// the build gives it (the generated ShaderBuildOptions.h): the same source gives the same words
// as the build. The compiler runs as a child process beside the frame loop, which polls it
// without waiting; it also reports, in a depfile, every file the source included.

// The compiler the build used.
const char* shaderCompilerPath();

// The stage a shader source is for, from its extension (".vert", ".tesc", ".tese", ".geom",
// ".frag", ".comp"); none for any other file.
std::optional<VkShaderStageFlagBits> shaderStageOf(const std::filesystem::path& source);

// The files a make-style dependency rule ("target: a b \<newline> c") names after its colon,
// normalised; escaped spaces are part of a name.
std::vector<std::filesystem::path> parseDependencyRule(const std::string& text);

struct CompiledShader {
  std::vector<uint32_t> words;
  // The compiler's messages, each naming file and line; empty when the source compiled.
  std::string error;
  // The source and every file it included, as the compiler read them; empty when it failed
  // before saying.
  std::vector<std::filesystem::path> dependencies;

  bool ok() const { return error.empty(); }
};

// One compile under way. Includes are looked for beside the including file first, then in
// includeDirectory. A compiler that runs longer than 30 s is stopped and the compile fails.
class ShaderCompile {
public:
  ShaderCompile() = default;
  ~ShaderCompile();
  ShaderCompile(const ShaderCompile&) = delete;
  ShaderCompile& operator=(const ShaderCompile&) = delete;

  // Starts compiling source, a file whose extension names its stage, with compiler (a path).
  // With dependenciesOnly the compiler only preprocesses and result() has no words.
  void start(const std::filesystem::path& source, const std::filesystem::path& includeDirectory,
             const std::string& compiler = shaderCompilerPath(), bool dependenciesOnly = false);
  // Without blocking: true once the compile has ended.
  bool poll();
  // Blocks until the compile has ended.
  void wait();
  // The outcome, once poll or wait said it ended.
  CompiledShader result();

private:
  std::filesystem::path source;
  std::filesystem::path depfile;
  bool dependenciesOnly = false;
  ChildProcess process;
  std::optional<CompiledShader> early; // a failure found before any compiler ran
};

// The run's private directory for the compiler's dependency files (under TMPDIR, mode 0700,
// removed when the program ends); empty until the first compile made it.
std::filesystem::path shaderScratchDirectory();

// Compiles source and waits for it: for tests and tools, never in a frame.
CompiledShader compileShader(const std::filesystem::path& source,
                             const std::filesystem::path& includeDirectory);

// The SPIR-V validator's verdict for the Vulkan 1.0 environment: empty when words are a valid
// module, else its message.
std::string validateSpirv(const std::vector<uint32_t>& words);

#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// GLSL to SPIR-V while the program runs, by the build's own compiler (glslc) with the options
// the build gives it (shaders/CMakeLists.txt): Vulkan 1.0, optimised for performance, includes
// from the shaders' include directory. The same source gives the same words as the build.

// The compiler the build used.
const char* shaderCompilerPath();

// The stage a shader source is for, from its extension (".vert", ".tesc", ".tese", ".geom",
// ".frag", ".comp"); none for any other file.
std::optional<VkShaderStageFlagBits> shaderStageOf(const std::filesystem::path& source);

struct CompiledShader {
  std::vector<uint32_t> words;
  // The compiler's messages, each naming file and line; empty when the source compiled.
  std::string error;

  bool ok() const { return error.empty(); }
};

// Compiles source, a file whose extension names its stage; includes are looked for beside the
// including file first, then in includeDirectory. Waits for the compiler (at most 30 s).
CompiledShader compileShader(const std::filesystem::path& source,
                             const std::filesystem::path& includeDirectory);

// The SPIR-V validator's verdict for the Vulkan 1.0 environment: empty when words are a valid
// module, else its message.
std::string validateSpirv(const std::vector<uint32_t>& words);

#include "platform/shaders/ShaderCompiler.h"

#include "platform/Files.h"
#include "platform/Subprocess.h"

#include <spirv-tools/libspirv.h>

#include <chrono>
#include <cstring>

namespace fs = std::filesystem;

namespace {

// A compile takes well under a second; one that hangs must not hold the frame loop for good.
constexpr std::chrono::seconds kCompileTimeout{30};

struct StageKind {
  const char* extension;
  VkShaderStageFlagBits stage;
};

constexpr StageKind kStageKinds[] = {
    {".vert", VK_SHADER_STAGE_VERTEX_BIT},
    {".tesc", VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT},
    {".tese", VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT},
    {".geom", VK_SHADER_STAGE_GEOMETRY_BIT},
    {".frag", VK_SHADER_STAGE_FRAGMENT_BIT},
    {".comp", VK_SHADER_STAGE_COMPUTE_BIT},
};

const StageKind* stageKindOf(const fs::path& source) {
  const std::string extension = source.extension().string();
  for (const StageKind& entry : kStageKinds) {
    if (extension == entry.extension) {
      return &entry;
    }
  }
  return nullptr;
}

} // namespace

std::optional<VkShaderStageFlagBits> shaderStageOf(const fs::path& source) {
  const StageKind* entry = stageKindOf(source);
  if (entry == nullptr) {
    return std::nullopt;
  }
  return entry->stage;
}

const char* shaderCompilerPath() {
  return SOLVENNE_GLSLC_PATH;
}

CompiledShader compileShader(const fs::path& source, const fs::path& includeDirectory) {
  CompiledShader result;
  if (stageKindOf(source) == nullptr) {
    result.error = source.string() + ": not a shader stage's file name";
    return result;
  }
  if (!isRegularFile(source.string())) {
    result.error = source.string() + ": cannot be read";
    return result;
  }
  // The build's command (shaders/CMakeLists.txt), with the module on standard output.
  const ProcessResult run = runProcess({shaderCompilerPath(), "--target-env=vulkan1.0", "-O", "-I",
                                        includeDirectory.string(), source.string(), "-o", "-"},
                                       kCompileTimeout);
  std::string messages = run.errors;
  while (!messages.empty() && messages.back() == '\n') {
    messages.pop_back();
  }
  if (!run.failure.empty()) {
    result.error = run.failure;
  } else if (run.exitCode != 0) {
    result.error =
        messages.empty() ? source.string() + ": the compiler failed without a message" : messages;
  } else if (run.output.empty() || run.output.size() % sizeof(uint32_t) != 0) {
    result.error = source.string() + ": the compiler wrote no SPIR-V module";
  }
  if (!result.error.empty()) {
    return result;
  }
  result.words.resize(run.output.size() / sizeof(uint32_t));
  std::memcpy(result.words.data(), run.output.data(), run.output.size());
  return result;
}

std::string validateSpirv(const std::vector<uint32_t>& words) {
  spv_context context = spvContextCreate(SPV_ENV_VULKAN_1_0);
  if (context == nullptr) {
    return "the SPIR-V validator could not start";
  }
  spv_const_binary_t binary{words.data(), words.size()};
  spv_diagnostic diagnostic = nullptr;
  const spv_result_t verdict = spvValidate(context, &binary, &diagnostic);
  std::string message;
  if (verdict != SPV_SUCCESS) {
    message = diagnostic != nullptr && diagnostic->error != nullptr
                  ? diagnostic->error
                  : "the SPIR-V validator rejected the module";
  }
  spvDiagnosticDestroy(diagnostic);
  spvContextDestroy(context);
  return message;
}

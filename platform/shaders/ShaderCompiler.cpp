/*
 * Compiles shader sources to SPIR-V by running the external compiler as a child process, and
 * reports the files each source depends on. A ShaderCompile goes through start, then poll or wait,
 * then result; a failure found before the launch is kept in `early`, which the later calls look at
 * first. The module comes back on the child's standard output and the dependency rule through a
 * file in a scratch directory shared by the whole run. compileShader runs these steps in one
 * blocking call, and validateSpirv checks a finished module separately.
 */
#include "platform/shaders/ShaderCompiler.h"

#include "platform/Files.h"
#include "platform/shaders/ShaderBuildOptions.h"

#include <spirv-tools/libspirv.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// A compile takes well under a second; a hung compiler must not keep its reload waiting for good.
constexpr std::chrono::seconds kCompileTimeout{30};

// The compiler's dependency files go into one directory of the run's own, made private
// (mode 0700, an unpredictable name) under TMPDIR when first needed and removed with everything
// in it when the program ends, a failure included: no other user can guess a name in it or plant
// a file there, and a compile that was stopped leaves nothing behind.
class ScratchDirectory {
public:
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  static ScratchDirectory& instance() {
    static ScratchDirectory directory;
    return directory;
  }

  // A new file name in the directory; empty with `error` set when it cannot be made.
  fs::path nextFile(const std::string& extension, std::string& error) {
    // The directory is made on the first request. A failed attempt leaves path empty, so the next
    // request tries again.
    if (path.empty() && !make(error)) {
      return {};
    }
    // The counter goes up before use, so the names run 1.d, 2.d and so on, and compiles that
    // overlap do not share a file.
    return path / (std::to_string(++files) + extension);
  }

  const fs::path& location() const { return path; }

private:
  ScratchDirectory() = default;
  ~ScratchDirectory() {
    if (!path.empty()) {
      // The error_code overload does not report file-system errors by throwing, which a destructor
      // must not do.
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  }

  bool make(std::string& error) {
    std::error_code failed;
    const fs::path base = fs::temp_directory_path(failed);
    if (failed) {
      error = "no directory for temporary files (TMPDIR): " + failed.message();
      return false;
    }
    // mkdtemp fills in the six X in place, so name holds the real directory afterwards.
    std::string name = (base / "solvenne-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) {
      error = "cannot make a directory in " + base.string() + ": " + std::strerror(errno);
      return false;
    }
    path = name;
    return true;
  }

  // Set only once the directory exists, so a non-empty path means there is something to remove.
  fs::path path;
  unsigned files = 0;
};

struct StageKind {
  const char* extension;
  VkShaderStageFlagBits stage;
};

// The extensions keep their dot because path::extension returns it: "sky.frag" gives ".frag". Only
// the last extension counts, so "sky.frag.glsl" gives ".glsl" and has no stage here.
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
  return kShaderCompiler;
}

std::vector<fs::path> parseDependencyRule(const std::string& text) {
  std::vector<fs::path> files;
  // The rule has the form "shader: a.vert b.glsl". Names are collected from after the first colon
  // that a space follows; without one the list is empty.
  const size_t colon = text.find(": ");
  if (colon == std::string::npos) {
    return files;
  }
  std::string name;
  const auto flush = [&] {
    // Runs of spaces and line ends call this with nothing collected, and must not add empty paths.
    // The normal form is made from the text alone: "shaders/../common/a.glsl" becomes
    // "common/a.glsl".
    if (!name.empty()) {
      files.push_back(fs::path(name).lexically_normal());
      name.clear();
    }
  };
  for (size_t i = colon + 1; i < text.size(); ++i) {
    const char c = text[i];
    // Tested before plain spaces, or an escaped space would split a name in two. A backslash
    // before any other character, except a line end, is kept as part of the name.
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\\')) {
      name += text[++i]; // an escaped space (or backslash) inside a name
    } else if (c == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      flush(); // a continued line
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      flush();
    } else {
      name += c;
    }
  }
  flush();
  return files;
}

ShaderCompile::~ShaderCompile() {
  if (!depfile.empty()) {
    std::error_code ignored;
    fs::remove(depfile, ignored);
  }
}

void ShaderCompile::start(const fs::path& file, const fs::path& includeDirectory,
                          const std::string& compiler, bool onlyDependencies) {
  source = file;
  dependenciesOnly = onlyDependencies;
  CompiledShader failed;
  if (stageKindOf(source) == nullptr) {
    failed.error = source.string() + ": not a shader stage's file name";
  } else if (!isRegularFile(source.string())) {
    failed.error = source.string() + ": cannot be read";
  }
  if (!failed.ok()) {
    // No child is started on this path. poll then returns true at once, wait returns without
    // blocking and result hands back this error.
    early = std::move(failed);
    return;
  }
  // The build's command (shaders/CMakeLists.txt), with the module on standard output and the
  // dependency rule in a file of its own (or, preprocessing only, on standard output).
  std::vector<std::string> argv{compiler};
  argv.insert(argv.end(), std::begin(kShaderCompileOptions), std::end(kShaderCompileOptions));
  argv.insert(argv.end(), {"-I", includeDirectory.string()});
  if (dependenciesOnly) {
    argv.insert(argv.end(), {"-M", "-MT", "shader", source.string()});
  } else {
    std::string error;
    depfile = ScratchDirectory::instance().nextFile(".d", error);
    if (depfile.empty()) {
      failed.error = source.string() + ": " + error;
      early = std::move(failed);
      return;
    }
    argv.insert(argv.end(),
                {"-MD", "-MF", depfile.string(), "-MT", "shader", source.string(), "-o", "-"});
  }
  // The return value can be ignored: a program that does not start counts as finished and leaves
  // its reason in the process's result, which result() passes on.
  process.start(argv, kCompileTimeout);
}

bool ShaderCompile::poll() {
  return early.has_value() || process.poll();
}

void ShaderCompile::wait() {
  if (!early) {
    process.wait();
  }
}

// Call this only after poll has returned true or wait has returned. Before that the exit code is
// still -1, which would read as a failed compile.
CompiledShader ShaderCompile::result() {
  if (early) {
    return *early;
  }
  CompiledShader result;
  const ProcessResult& run = process.result();
  std::string messages = run.errors;
  // Trimmed before the test for emptiness below, so that output of nothing but line ends counts as
  // no message.
  while (!messages.empty() && messages.back() == '\n') {
    messages.pop_back();
  }
  // Comes before the exit code, which stays -1 when the program could not run or was killed; the
  // reason given here says more.
  if (!run.failure.empty()) {
    result.error = run.failure;
  } else if (run.exitCode != 0) {
    result.error =
        messages.empty() ? source.string() + ": the compiler failed without a message" : messages;
  } else if (dependenciesOnly) {
    result.dependencies = parseDependencyRule(run.output);
    return result;
  } else if (run.output.empty() || run.output.size() % sizeof(uint32_t) != 0) {
    result.error = source.string() + ": the compiler wrote no SPIR-V module";
  }
  if (!result.error.empty()) {
    return result;
  }
  // SPIR-V is a sequence of 32-bit words, so 1000 bytes make 250 of them. The bytes are copied
  // because a string's buffer need not be aligned for uint32_t.
  result.words.resize(run.output.size() / sizeof(uint32_t));
  std::memcpy(result.words.data(), run.output.data(), run.output.size());
  // Read while this object lives, since its destructor deletes the file. If it cannot be opened,
  // the text is empty and so is the list of dependencies; the compile still succeeds.
  std::ifstream in(depfile);
  result.dependencies = parseDependencyRule(
      std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
  return result;
}

CompiledShader compileShader(const fs::path& source, const fs::path& includeDirectory) {
  ShaderCompile compile;
  compile.start(source, includeDirectory);
  compile.wait();
  return compile.result();
}

// Returns an empty string for a valid module and the reason otherwise.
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
    // Copied into message, because the diagnostic that owns the text is destroyed below.
    message = diagnostic != nullptr && diagnostic->error != nullptr
                  ? diagnostic->error
                  : "the SPIR-V validator rejected the module";
  }
  spvDiagnosticDestroy(diagnostic);
  spvContextDestroy(context);
  return message;
}

// Asking does not make the directory: the path is empty until a compile has needed a dependency
// file.
std::filesystem::path shaderScratchDirectory() {
  return ScratchDirectory::instance().location();
}

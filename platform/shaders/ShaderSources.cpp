#include "platform/shaders/ShaderSources.h"

#include "platform/Files.h"
#include "platform/shaders/ShaderCompiler.h"

#include <fstream>
#include <regex>

namespace fs = std::filesystem;

namespace {

// The files a source names in its #include lines that exist, resolved like the compiler does.
std::vector<fs::path> includesOf(const fs::path& file, const fs::path& includeDirectory) {
  static const std::regex includeLine(R"(^\s*#\s*include\s*["<]([^">]+)[">])");
  std::vector<fs::path> found;
  if (!isRegularFile(file.string())) {
    return found;
  }
  std::ifstream in(file);
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (!std::regex_search(line, match, includeLine)) {
      continue;
    }
    for (const fs::path& candidate :
         {file.parent_path() / match[1].str(), includeDirectory / match[1].str()}) {
      std::error_code error;
      if (fs::is_regular_file(candidate, error)) {
        found.push_back(candidate.lexically_normal());
        break;
      }
    }
  }
  return found;
}

} // namespace

std::optional<fs::path> findShaderSources(const fs::path& runDirectory, std::string& problem) {
  const fs::path pointer = runDirectory / kShaderSourceDirectoryFile;
  if (!isRegularFile(pointer.string())) {
    problem = pointer.string() + " is missing";
    return std::nullopt;
  }
  std::ifstream in(pointer);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
    line.pop_back();
  }
  if (line.empty()) {
    problem = pointer.string() + " names no directory";
    return std::nullopt;
  }
  fs::path directory(line);
  if (directory.is_relative()) {
    directory = runDirectory / directory;
  }
  directory = directory.lexically_normal();
  std::error_code error;
  bool hasSources = false;
  if (fs::is_directory(directory, error)) {
    for (fs::directory_iterator entry(directory, error);
         !error && entry != fs::directory_iterator() && !hasSources; entry.increment(error)) {
      hasSources = shaderStageOf(entry->path()).has_value();
    }
  }
  if (!hasSources) {
    problem = "the shader sources in " + directory.string() + " (named by " + pointer.string() +
              ") cannot be found";
    return std::nullopt;
  }
  return directory;
}

fs::path shaderIncludeDirectory(const fs::path& sourceDirectory) {
  return sourceDirectory / "include";
}

bool sharedWithProgram(const fs::path& file) {
  return file.extension() == ".h";
}

ShaderDependencies ShaderDependencies::scan(const fs::path& sourceDirectory) {
  ShaderDependencies dependencies;
  const fs::path includeDirectory = shaderIncludeDirectory(sourceDirectory);
  std::error_code error;
  for (fs::directory_iterator entry(sourceDirectory, error);
       !error && entry != fs::directory_iterator(); entry.increment(error)) {
    const fs::path source = entry->path().lexically_normal();
    if (!shaderStageOf(source)) {
      continue;
    }
    std::set<fs::path>& used = dependencies.uses[source];
    std::vector<fs::path> pending = includesOf(source, includeDirectory);
    while (!pending.empty()) {
      const fs::path file = pending.back();
      pending.pop_back();
      if (used.insert(file).second) {
        for (const fs::path& next : includesOf(file, includeDirectory)) {
          pending.push_back(next);
        }
      }
    }
  }
  return dependencies;
}

std::vector<fs::path> ShaderDependencies::sourcesUsing(const fs::path& file) const {
  const fs::path changed = file.lexically_normal();
  std::vector<fs::path> sources;
  for (const auto& [source, used] : uses) {
    if (source == changed || used.contains(changed)) {
      sources.push_back(source);
    }
  }
  return sources;
}

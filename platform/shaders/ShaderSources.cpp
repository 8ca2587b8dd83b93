/*
 * Resolves the shader source directory through the first line of a pointer file in the run
 * directory. A directory is accepted only if it directly holds a file with a stage extension;
 * otherwise the caller gets no path and a reason in problem.
 */
#include "platform/shaders/ShaderSources.h"

#include "platform/Files.h"
#include "platform/shaders/ShaderBuildOptions.h"
#include "platform/shaders/ShaderCompiler.h"

#include <fstream>

namespace fs = std::filesystem;

std::optional<fs::path> findShaderSources(const fs::path& runDirectory, std::string& problem) {
  const fs::path pointer = runDirectory / kShaderSourceDirectoryFile;
  if (!isRegularFile(pointer.string())) {
    problem = pointer.string() + " is missing";
    return std::nullopt;
  }
  std::ifstream in(pointer);
  std::string line;
  std::getline(in, line);
  // A CRLF line end leaves a carriage return that would otherwise become part of the path.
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
  return sourceDirectory / kShaderIncludeDirectoryName;
}

// Looks at the extension alone; notice and differing first check that file lies in the include
// directory.
bool sharedWithProgram(const fs::path& file) {
  return file.extension() == ".h";
}

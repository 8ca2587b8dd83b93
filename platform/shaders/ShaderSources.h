#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The GLSL sources a run directory's shaders were compiled from. The build writes their
// directory's absolute path into the run directory's "shaders/source-directory"; a run directory
// copied elsewhere keeps pointing at them.
inline constexpr const char* kShaderSourceDirectoryFile = "shaders/source-directory";

// The source directory named by runDirectory's pointer file; none, with the reason in problem,
// when the file is missing or names no directory with shader sources.
std::optional<std::filesystem::path> findShaderSources(const std::filesystem::path& runDirectory,
                                                       std::string& problem);

// The include directory of a source directory, as the build passes it to the compiler.
std::filesystem::path shaderIncludeDirectory(const std::filesystem::path& sourceDirectory);

// Headers of the include directory ending in ".h" are compiled into the program as well as into
// the shaders: a change to one needs a rebuild of the program.
bool sharedWithProgram(const std::filesystem::path& file);

// Which stage sources use which files, from their #include lines.
class ShaderDependencies {
public:
  // Reads every stage source of sourceDirectory and, transitively, the files they include
  // (beside the including file first, then in the include directory). Files that cannot be read
  // are left out; it never throws.
  static ShaderDependencies scan(const std::filesystem::path& sourceDirectory);

  // The stage sources that use file: the file itself when it is a stage source of the
  // directory, every source that includes it directly or through other files; sorted.
  std::vector<std::filesystem::path> sourcesUsing(const std::filesystem::path& file) const;

private:
  // Each stage source and every file it includes, all as normalised paths.
  std::map<std::filesystem::path, std::set<std::filesystem::path>> uses;
};

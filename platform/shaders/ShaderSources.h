#pragma once

#include <filesystem>
#include <optional>
#include <string>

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

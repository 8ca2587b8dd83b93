#pragma once

#include <istream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

// Directory of the scene's export; every path inside the two description files is relative to it.
inline const std::string kSceneDirectory = "main_scene/export/";

// One model of the scene file, its paths already prefixed with the scene directory.
struct SceneEntry {
  std::string objFile;
  std::string albedoPath;
  std::string normalPath;
};

// The particle file as two parallel lists: entry i of both belongs to emitter i.
struct ParticleDescription {
  std::vector<glm::mat4> transforms;
  std::vector<glm::vec4> colours; // r, g, b in a 16-byte slot; the fourth component is 0
};

// Parse errors and value type errors are the JSON library's own exceptions, passed through
// unchanged; a missing key the library would silently read as null throws std::runtime_error.
std::vector<SceneEntry> parseSceneDescription(std::istream& in,
                                              const std::string& directory = kSceneDirectory);
ParticleDescription parseParticleDescription(std::istream& in);

// Open directory + "scene.json" / "particles.json". A file that cannot be opened is reported on
// std::cerr, after which parsing the empty stream fails with the JSON library's parse error.
std::vector<SceneEntry> readSceneFile(const std::string& directory = kSceneDirectory);
ParticleDescription readParticleFile(const std::string& directory = kSceneDirectory);

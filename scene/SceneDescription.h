#pragma once

#include <istream>
#include <string>
#include <vector>

#include <glm/glm.hpp>

// Directory of the scene's export; every path inside the two description files is relative to it.
inline const std::string kSceneDirectory = "main_scene/export/";
// The default scene's directory under the run directory, and its camera file.
inline const std::string kDefaultSceneRoot = "main_scene/";
inline const std::string kDefaultCameraFile = "main_scene/camera.json";

// Where a scene's three files are: a scene directory has the default's layout (export/scene.json,
// export/particles.json, camera.json); each file it lacks is the default scene's.
struct SceneFiles {
  std::string sceneDirectory = kSceneDirectory;    // holds scene.json, with a trailing slash
  std::string particleDirectory = kSceneDirectory; // holds particles.json, with a trailing slash
  std::string cameraFile = kDefaultCameraFile;
  // One line for each file taken from the default scene.
  std::vector<std::string> fallbacks;
};

// The files of the scene directory root (empty: the default scene).
SceneFiles sceneFilesIn(const std::string& root);

// Where an entry's model stands: model = T(position) * Rz * Ry * Rx * S(scale), the rotation
// given in degrees about the x, then the y, then the z axis. The defaults place a model as its
// file has it.
struct Placement {
  glm::vec3 position{0.0f};
  glm::vec3 rotationDegrees{0.0f};
  glm::vec3 scale{1.0f};

  glm::mat4 rotation() const;
  glm::mat4 matrix() const;
};

// One model of the scene file, its paths already prefixed with the scene directory: an OBJ model
// with its two textures, or a glTF model (whose textures come from its file); the other path is
// empty.
struct SceneEntry {
  std::string objFile;
  std::string gltfFile;
  std::string albedoPath;
  std::string normalPath;
  Placement placement;
};

// The particle file as two parallel lists: entry i of both belongs to emitter i.
struct ParticleDescription {
  std::vector<glm::mat4> transforms;
  std::vector<glm::vec4> colours; // r, g, b in a 16-byte slot; the fourth component is 0
};

// Parse errors are the JSON library's own exceptions, passed through unchanged. A scene entry of
// the wrong shape throws std::runtime_error naming the file, the entry's index and the field; in
// the particle file, a missing key does, and a value of the wrong type is the library's error.
std::vector<SceneEntry> parseSceneDescription(std::istream& in,
                                              const std::string& directory = kSceneDirectory);
ParticleDescription parseParticleDescription(std::istream& in);

// Open directory + "scene.json" / "particles.json". A file that cannot be opened is reported on
// std::cerr, after which parsing the empty stream fails with the JSON library's parse error.
std::vector<SceneEntry> readSceneFile(const std::string& directory = kSceneDirectory);
ParticleDescription readParticleFile(const std::string& directory = kSceneDirectory);

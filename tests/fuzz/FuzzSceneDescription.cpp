// The scene file parser: any input either gives entries under the scene directory or throws a
// std::exception; nothing else may leave it.
#include "scene/SceneDescription.h"

#include "tests/fuzz/FuzzInput.h"

#include <cmath>
#include <exception>
#include <sstream>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    for (const SceneEntry& entry : parseSceneDescription(in)) {
      require(entry.objFile.empty() != entry.gltfFile.empty());
      for (const std::string* path :
           {&entry.objFile, &entry.gltfFile, &entry.albedoPath, &entry.normalPath}) {
        require(path->empty() || path->compare(0, kSceneDirectory.size(), kSceneDirectory) == 0);
      }
      const glm::mat4 model = entry.placement.matrix();
      for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
          require(std::isfinite(model[column][row]));
        }
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}

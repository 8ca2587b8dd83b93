// The scene file parser: any input either gives entries under the scene directory or throws a
// std::exception; nothing else may leave it.
#include "scene/SceneDescription.h"

#include "tests/fuzz/FuzzInput.h"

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
      for (const std::string* path : {&entry.objFile, &entry.albedoPath, &entry.normalPath}) {
        require(path->compare(0, kSceneDirectory.size(), kSceneDirectory) == 0);
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}

// The camera file reader and the camera built from it: any input either loads (or is reported
// and skipped, as a missing file is) or throws a std::exception. The projection is always a
// usable matrix and the path can be played without undefined behaviour.
#include "scene/Camera.h"

#include "platform/InputManager.h"
#include "tests/fuzz/FuzzInput.h"

#include <cmath>
#include <exception>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  silenceConsole();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryFile file(data, size);
  // The camera registers key callbacks that point at it; none may outlive this run.
  InputManager::instance().resetForTesting();
  try {
    Camera camera;
    camera.init(file.path());
    for (int column = 0; column < 4; ++column) {
      for (int row = 0; row < 4; ++row) {
        require(std::isfinite(camera.projection[column][row]));
      }
    }
    for (float dt : {0.0f, 0.016f, 0.5f, 3.0f, 1000.0f}) {
      camera.update(dt);
      require(std::isfinite(camera.animation.time));
    }
  } catch (const std::exception&) {
  }
  InputManager::instance().resetForTesting();
  return 0;
}

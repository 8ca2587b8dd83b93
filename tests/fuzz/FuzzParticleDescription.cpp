// The particle file parser: any input either gives two parallel lists of finite values or throws
// a std::exception; nothing else may leave it.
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
    const ParticleDescription particles = parseParticleDescription(in);
    require(particles.transforms.size() == particles.colours.size());
    for (size_t i = 0; i < particles.transforms.size(); ++i) {
      for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
          require(std::isfinite(particles.transforms[i][column][row]));
        }
        require(std::isfinite(particles.colours[i][column]));
      }
    }
  } catch (const std::exception&) {
  }
  return 0;
}

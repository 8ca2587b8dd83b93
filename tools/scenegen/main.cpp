// Scene generator: writes every run-time data file of the renderer under a stage directory.
//   scenegen <stageDir>
// The output depends on nothing but this program: no clock, no random device.
#include "CameraPath.h"
#include "Materials.h"
#include "Ruins.h"
#include "Sky.h"
#include "Terrain.h"
#include "shared_constants.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

class StepTimer {
public:
  void done(const char* what) {
    auto now = std::chrono::steady_clock::now();
    std::chrono::duration<double> d = now - last;
    std::cout << "scenegen: " << what << " (" << d.count() << " s)\n";
    last = now;
  }

private:
  std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
};

void generate(std::string stage) {
  if (stage.back() != '/') {
    stage += '/';
  }
  const std::string exportDir = stage + "main_scene/export/";
  const std::string skyDir = stage + "textures/skybox/";
  const std::string sandDir = stage + "textures/sand/";
  for (const std::string& dir : {exportDir + "textures/", skyDir, sandDir}) {
    std::filesystem::create_directories(dir);
  }
  StepTimer timer;
  // The direction toward the sun, as the renderer's sun light comes from it.
  const glm::vec3 sunDir = glm::normalize(kSunDirection);

  SandTerrain terrain(glm::vec2(kRuinsCenter.x, kRuinsCenter.z), 65.0f, 200.0f);
  terrain.writeTextures(sandDir);
  timer.done("sand textures");
  writeSky(skyDir, sunDir, 512);
  timer.done("sky faces");
  writeMaterialTextures(exportDir);
  timer.done("material textures");
  RuinsSummary ruins = writeRuins(exportDir);
  timer.done("models, scene.json, particles.json");
  CameraPathSummary path =
      writeCameraPath(stage + "main_scene/camera.json", terrain, ruins.obstacles);
  timer.done("camera.json");
  std::cout << "scenegen: " << ruins.models << " models, " << ruins.fires.size() << " fires, "
            << path.keyframes << " keyframes over " << path.seconds << " s, lowest "
            << path.minClearance << " above the sand, largest angle step " << path.maxAngleStep
            << " rad\n";
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: scenegen <stageDir>\n";
    return 2;
  }
  try {
    generate(argv[1]);
  } catch (const std::exception& e) {
    std::cerr << "scenegen: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

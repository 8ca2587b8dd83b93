// Scene generator: writes every run-time data file of the renderer under a stage directory,
// with two fields of ruins beside the default scene (stageDir/ruins_field_1000 and
// stageDir/ruins_field_10000), or one field of ruins of any size as a scene directory.
//   scenegen <stageDir>
//   scenegen --ruins-field <count> <sceneDir>
// The output depends on nothing but this program: no clock, no random device.
#include "CameraPath.h"
#include "Materials.h"
#include "Ruins.h"
#include "RuinsField.h"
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

// The sand of every scene: flat around the ruins, dunes beyond.
SandTerrain sandTerrain() {
  return SandTerrain(glm::vec2(kRuinsCenter.x, kRuinsCenter.z), 65.0f, 200.0f);
}

void printField(const std::string& dir, const RuinsFieldSummary& field) {
  std::cout << "  " << dir << ": " << field.objects << " objects; in view over the flight "
            << field.fewestInView << " to " << field.mostInView << ", median " << field.medianInView
            << '\n';
  for (const RuinsFieldSummary::Piece& p : field.pieces) {
    std::cout << "    " << p.file << ": " << p.triangles << " triangles, " << p.copies
              << " copies\n";
  }
}

// The material textures of a field of ruins, as links to (or, where the file system has none,
// copies of) those the default scene already has.
void linkFieldTextures(const std::string& fieldExport, const std::string& fromExport) {
  std::filesystem::create_directories(fieldExport + "textures");
  for (const std::string& material : ruinsFieldMaterials()) {
    MaterialFiles files = materialFiles(material);
    for (const std::string& file : {files.albedo, files.roughness, files.normal}) {
      std::filesystem::remove(fieldExport + file);
      std::error_code error;
      std::filesystem::create_hard_link(fromExport + file, fieldExport + file, error);
      if (error) {
        std::filesystem::copy_file(fromExport + file, fieldExport + file);
      }
    }
  }
}

void generateField(int count, const std::string& dir) {
  StepTimer timer;
  const std::string exportDir = dir + "/export/";
  std::filesystem::create_directories(exportDir + "textures");
  SandTerrain terrain = sandTerrain();
  timer.done("terrain");
  writeMaterialTextures(exportDir, ruinsFieldMaterials());
  timer.done("material textures");
  RuinsFieldSummary field = writeRuinsField(dir, count, terrain);
  timer.done("models, scene.json");
  printField(dir, field);
}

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

  SandTerrain terrain = sandTerrain();
  terrain.writeTextures(sandDir);
  timer.done("sand textures");
  writeSky(skyDir, sunDir, 512);
  timer.done("sky faces");
  writeMaterialTextures(exportDir);
  timer.done("material textures");
  RuinsSummary ruins = writeRuins(exportDir);
  timer.done("models, scene.json, particles.json");
  for (int count : {1000, 10000}) {
    const std::string dir = stage + "ruins_field_" + std::to_string(count);
    RuinsFieldSummary field = writeRuinsField(dir, count, terrain);
    linkFieldTextures(dir + "/export/", exportDir);
    printField(dir, field);
  }
  timer.done("fields of ruins");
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
  const std::string usage =
      "usage: scenegen <stageDir>\n       scenegen --ruins-field <count> <sceneDir>\n";
  int count = 0;
  if (argc == 4 && std::string(argv[1]) == "--ruins-field") {
    std::size_t end = 0;
    try {
      count = std::stoi(argv[2], &end);
    } catch (const std::exception&) {
      end = 0;
    }
    if (end == 0 || argv[2][end] != '\0' || count < 1 || count > 100000) {
      std::cerr << "scenegen: the count of a ruins field is a number from 1 to 100000\n";
      return 2;
    }
  } else if (argc != 2) {
    std::cerr << usage;
    return 2;
  }
  try {
    if (count > 0) {
      generateField(count, argv[3]);
    } else {
      generate(argv[1]);
    }
  } catch (const std::exception& e) {
    std::cerr << "scenegen: " << e.what() << '\n';
    return 1;
  }
  return 0;
}

// The looping camera flight: approach, a circle around the ruins, a low pass over the dunes, a
// look toward the sun over the horizon, and back to the first pose.
#ifndef SOLVENNE_SCENEGEN_CAMERA_PATH_H
#define SOLVENNE_SCENEGEN_CAMERA_PATH_H

#include "Mesh.h"
#include "Terrain.h"

#include <string>
#include <vector>

struct CameraPathSummary {
  float seconds = 0.0f;
  int keyframes = 0;
  float minClearance = 0.0f;    // lowest height above the sand along the flight
  float maxAngleStep = 0.0f;    // largest change of an Euler angle between keyframes
  float maxAngularSpeed = 0.0f; // radians per second
};

// The flight as camera.json holds it and the renderer plays it: keyframes one second apart,
// the pose between two of them mixed linearly, the last keyframe the first pose again.
struct CameraFlight {
  static constexpr int kFramesPerSecond = 30;
  static constexpr int kFramesPerKeyframe = kFramesPerSecond;
  std::vector<glm::vec3> positions;
  std::vector<glm::vec3> angles; // pitch, yaw, roll (radians)
  float fovY = 0.0f;
  float aspect = 0.0f;
  float nearPlane = 0.0f;
  float farPlane = 0.0f;

  int frames() const; // of one loop
  glm::vec3 positionAt(int frame) const;
  // The renderer's view and projection at that frame of the loop.
  glm::mat4 viewProjectionAt(int frame) const;
};

// The flight over this terrain; lifted wherever it would come too close to the sand.
CameraFlight planCameraFlight(const SandTerrain& terrain);

// Writes main_scene/camera.json. Throws when the flight would pass through an object.
CameraPathSummary writeCameraPath(const std::string& path, const SandTerrain& terrain,
                                  const std::vector<Bounds>& obstacles);

#endif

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

// Writes main_scene/camera.json. Throws when the flight would pass through an object.
CameraPathSummary writeCameraPath(const std::string& path, const SandTerrain& terrain,
                                  const std::vector<Bounds>& obstacles);

#endif

// The temple ruins: places every piece, writes the OBJ models, scene.json and particles.json.
#ifndef SOLVENNE_SCENEGEN_RUINS_H
#define SOLVENNE_SCENEGEN_RUINS_H

#include "Mesh.h"

#include <string>
#include <vector>

#include <glm/glm.hpp>

// Midpoint of the two point lights' orbit; the temple is built around it.
const glm::vec3 kRuinsCenter(-12.0f, 0.0f, -76.0f);

struct RuinsSummary {
  std::vector<glm::vec3> fires;  // world positions of the particle emitters
  std::vector<Bounds> obstacles; // world bounds of every object, for the camera path
  int models = 0;
};

RuinsSummary writeRuins(const std::string& exportDir);

#endif

// Six seamless cube faces of a daytime desert sky.
#ifndef SOLVENNE_SCENEGEN_SKY_H
#define SOLVENNE_SCENEGEN_SKY_H

#include <string>

#include <glm/glm.hpp>

// Linear radiance seen along the world direction `dir` (unit length, y up).
glm::vec3 skyColor(glm::vec3 dir, glm::vec3 sunDir);

// World direction through the centre of texel (x, y) of cube layer `layer` (0 +X, 1 -X, 2 +Y,
// 3 -Y, 4 +Z, 5 -Z), following Vulkan's cube-map face orientation with row 0 at the top.
glm::vec3 cubeTexelDirection(int layer, int x, int y, int size);

// nx.png (+X), px.png (-X), ny.png (+Y), py.png (-Y), nz.png (+Z), pz.png (-Z).
void writeSky(const std::string& skyDir, glm::vec3 sunDir, int size);

#endif

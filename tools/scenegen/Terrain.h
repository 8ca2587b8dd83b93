// The sand terrain: dunes around a flat plain that holds the ruins, and the four sand textures.
#ifndef SOLVENNE_SCENEGEN_TERRAIN_H
#define SOLVENNE_SCENEGEN_TERRAIN_H

#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

class SandTerrain {
public:
  static constexpr int kMapSize = 1024;
  // The normal map's texels per height-map texel along each axis.
  static constexpr int kNormalMapScale = 2;

  // Heights are flat (0) within flatRadius of `flatCenter` (x, z) and blend into the dunes
  // until dunesRadius.
  SandTerrain(glm::vec2 flatCenter, float flatRadius, float dunesRadius);

  // The height the renderer sees: bilinear over the quantised texels, repeating at the edges.
  float height(float x, float z) const;
  float maxHeightAround(glm::vec2 xz, float radius) const;

  // sand_height.png, sand_normal_map.png, sand_albedo.jpg, sand_normal.jpg.
  void writeTextures(const std::string& sandDir) const;

private:
  float dunes(float u, float v) const;

  glm::vec2 center;
  float flatRadius;
  float dunesRadius;
  std::vector<float> exact;            // world heights at texel centres
  std::vector<std::uint8_t> quantised; // the red channel as written
};

#endif

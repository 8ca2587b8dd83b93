// Procedural surface textures of the ruins' materials: base colour, tangent-space normal map and
// a roughness map, all tiling.
#ifndef SOLVENNE_SCENEGEN_MATERIALS_H
#define SOLVENNE_SCENEGEN_MATERIALS_H

#include <string>
#include <vector>

struct MaterialFiles {
  std::string albedo;    // relative to the scene directory
  std::string roughness; // listed for completeness; the renderer does not read it
  std::string normal;
};

MaterialFiles materialFiles(const std::string& material);

// Writes every material, or only those named, into exportDir + "textures/". Returns the names
// of the materials written.
std::vector<std::string> writeMaterialTextures(const std::string& exportDir,
                                               const std::vector<std::string>& only = {});

#endif

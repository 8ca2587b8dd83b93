// A field of ruins: many placed copies of a few light pieces (a column, a broken column, a
// drum, ...), each piece one small model shared by all its copies, spread over the dunes
// around and along the camera's flight. A scene directory of its own, for measuring how the
// renderer copes with many objects; the camera path and the particles are the default scene's.
#ifndef SOLVENNE_SCENEGEN_RUINS_FIELD_H
#define SOLVENNE_SCENEGEN_RUINS_FIELD_H

#include "Terrain.h"

#include <string>
#include <vector>

struct RuinsFieldSummary {
  struct Piece {
    std::string file; // relative to the export directory
    int triangles = 0;
    int copies = 0;
  };
  std::vector<Piece> pieces;
  int objects = 0;
  // Objects whose bounding sphere meets the view, over frames of the flight.
  int fewestInView = 0;
  int medianInView = 0;
  int mostInView = 0;
};

// The pieces' material textures, all of them under textures/ of the export directory.
std::vector<std::string> ruinsFieldMaterials();

// Writes sceneDir/export/scene.json with `count` placed objects and the pieces' models in
// sceneDir/export/pieces/. The same seed for every count: a smaller field holds the first
// objects of a larger one. The material textures in sceneDir/export/textures/ are left to the
// caller.
RuinsFieldSummary writeRuinsField(const std::string& sceneDir, int count,
                                  const SandTerrain& terrain);

#endif

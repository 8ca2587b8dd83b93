// Height convention shared by the scene generator (C++) and the terrain shaders (GLSL).
// World (x, z) maps to height-map texture coordinates u = x / kTerrainSize + 0.5,
// v = z / kTerrainSize + 0.5 (kTerrainSize from shared_constants.h); the world height is red * TERRAIN_HEIGHT_SCALE + TERRAIN_HEIGHT_OFFSET.
// Row 0 of the image is v = 0 (smallest z); texel centres sit at (i + 0.5) / 1024. The red byte
// 10 (red = 10/255) is height 0 exactly, the level of the flat plain around the ruins; one step
// of the byte is 0.25 units, and the map tiles seamlessly (sample it with repeat addressing).
// sand_normal_map.png holds the WORLD-space surface normal of the same height field on a grid
// twice as fine (2048 x 2048, texel centres at (i + 0.5) / 2048), smoothed with a cubic B-spline
// through the height texels' normals: rgb = n * 0.5 + 0.5 with r = x, g = y (up), b = z. It is
// not a tangent-space map.
// sand_normal.jpg is a tiling tangent-space ripple detail map: rgb = n * 0.5 + 0.5, b out of the
// surface, r toward +u, g toward the top of the image (-v).
#ifndef SOLVENNE_TERRAIN_HEIGHT_H
#define SOLVENNE_TERRAIN_HEIGHT_H

#include "shared_constants.h"

#define TERRAIN_HEIGHT_SCALE 63.75
#define TERRAIN_HEIGHT_OFFSET -2.5

#endif

// Height convention shared by the scene generator (C++) and the terrain shaders (GLSL).
// World (x, z) maps to height-map texture coordinates u = x / TERRAIN_SIZE + 0.5,
// v = z / TERRAIN_SIZE + 0.5; the world height is red * TERRAIN_HEIGHT_SCALE + TERRAIN_HEIGHT_OFFSET.
#ifndef SOLVENNE_TERRAIN_HEIGHT_H
#define SOLVENNE_TERRAIN_HEIGHT_H

#define TERRAIN_SIZE 4096.0
#define TERRAIN_HEIGHT_SCALE 80.0
#define TERRAIN_HEIGHT_OFFSET -20.0

#endif

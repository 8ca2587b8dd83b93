// Building blocks of the temple ruins, each in its own frame (base centred on the origin, y up).
#ifndef SOLVENNE_SCENEGEN_PIECES_H
#define SOLVENNE_SCENEGEN_PIECES_H

#include "Mesh.h"

#include <cstdint>
#include <vector>

// World units per texture tile of each material.
constexpr float kSandstoneTile = 3.0f;
constexpr float kMasonryTile = 4.0f;
constexpr float kGraniteTile = 2.0f;
constexpr float kBronzeTile = 1.2f;
constexpr float kRockTile = 3.0f;
constexpr float kWoodTile = 1.0f;

constexpr float kColumnHeight = 7.2f; // plinth to the top of the abacus
constexpr float kAbacusHalf = 0.85f;

// Height of a break's rim above the nominal break height: slanted, with a ragged edge.
// Stays within +-0.5 * scale.
float breakRim(float angle, std::uint32_t seed, float scale);
// A rough cap of `rings` rings over a ring of points (rim) around the y axis, centre at
// `centreY`.
void addFractureCap(Polygons& out, const std::vector<glm::vec3>& rim, float centreY,
                    std::uint32_t seed, float uvScale, int rings = 5);

// A fluted column; with breakHeight > 0 the shaft ends in a rough fracture at about that height.
Polygons column(float breakHeight, std::uint32_t seed);
// A fallen column drum lying along its own y axis from 0 to length.
Polygons columnDrum(float radius, float length, std::uint32_t seed);
// Bronze fire bowl on a stem; `fireHeight` receives the height of the fire above its base.
Polygons fireBowl(float scale, float* fireHeight);
// Boarded crate of edge length `size` with its bottom at y = 0.
Polygons crate(float size);
// Gate of two piers and a round arch of voussoirs, spanning x, the passage along z.
Polygons gateArch(float innerRadius, float springHeight, float depth, std::uint32_t seed);
// Tapering granite obelisk on a two-step pedestal. A broken one returns the stump here and the
// fallen upper part (lying along its y axis from a slanted break at 0) in `fallenTop`.
Polygons obelisk(float shaftHeight, bool broken, Polygons* fallenTop);

#endif

// Numbers that the C++ code, the GLSL shaders and the scene generator must agree on: sizes,
// counts and the descriptor binding numbers of set 0 in every layout. Change them here only.
#ifndef SOLVENNE_SHARED_CONSTANTS_H
#define SOLVENNE_SHARED_CONSTANTS_H

#ifdef __cplusplus
#include <cstdint>
#include <glm/glm.hpp>
#define SV_UINT inline constexpr std::uint32_t
#define SV_FLOAT inline constexpr float
#define SV_CONST_VEC3(name, x, y, z) inline const glm::vec3 name{x, y, z}
#else
#define SV_UINT const uint
#define SV_FLOAT const float
#define SV_CONST_VEC3(name, x, y, z) const vec3 name = vec3(x, y, z)
#endif

// Side of the square shadow map, in texels.
SV_UINT kShadowMapSize = 2048u;

// Side of the square terrain, in world units, centred on the origin.
SV_FLOAT kTerrainSize = 4096.0f;

// Toward the sun, not normalised: the sun light shines from it and the sky is brightest there.
SV_CONST_VEC3(kSunDirection, -0.3f, 0.3f, 1.0f);

// Point lights: the lit layouts hold this many, one buffer each.
SV_UINT kPointLightCount = 2u;

// Particles of one emitter, simulated by kParticleGroups work groups of kParticleGroupSize
// invocations (132 x 258 = 34,056; the last 56 have no particle). A device whose work groups
// are smaller gets groups of its largest size, and each invocation simulates several particles.
SV_UINT kParticleCount = 34000u;
SV_UINT kParticleGroups = 132u;
SV_UINT kParticleGroupSize = 258u;
// Largest particle point diameter in pixels, where the device draws points that large.
SV_FLOAT kMaxParticlePointSize = 64.0f;

// Bindings 1 to 5 mean the same in the standard (game object) and terrain layouts.
SV_UINT kAmbientBinding = 1u;
SV_UINT kSunBinding = 2u;
SV_UINT kPointLightBinding = 3u;
SV_UINT kViewBinding = 4u;
SV_UINT kMaterialBinding = 5u;

// Standard layout.
SV_UINT kObjectBinding = 0u;
SV_UINT kAlbedoBinding = 6u;
SV_UINT kNormalMapBinding = 7u;
SV_UINT kShadowMapBinding = 8u;

// Terrain layout.
SV_UINT kTerrainFrameBinding = 0u;
SV_UINT kTerrainHeightBinding = 6u;
SV_UINT kTerrainNormalMapBinding = 7u;
SV_UINT kTerrainAlbedoBinding = 8u;
SV_UINT kTerrainShadowMapBinding = 9u;
SV_UINT kTerrainDetailBinding = 10u;

// Sky layout.
SV_UINT kSkyMatrixBinding = 0u;
SV_UINT kSkyCubeBinding = 1u;

// Shadow-caster layout and particle drawing layout: one uniform block each.
SV_UINT kShadowCasterBinding = 0u;
SV_UINT kParticleGraphicsBinding = 0u;

// Particle simulation layout.
SV_UINT kParticleComputeBinding = 0u;
SV_UINT kPreviousParticlesBinding = 1u;
SV_UINT kCurrentParticlesBinding = 2u;

#undef SV_UINT
#undef SV_FLOAT
#undef SV_CONST_VEC3

#endif

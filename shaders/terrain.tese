#version 450
#extension GL_GOOGLE_include_directive : require

#include "records.h"
#include "shared_constants.h"
#include "terrain_height.h"
#include "shadow.glsl"

// u runs along x and v along z. Vulkan's tessellation domain has its origin in the upper-left
// corner, so "cw" emits triangles with positive area in (u, v) = (x, z); seen from above
// (+y, where x points right and z down the screen) they are clockwise, which is the terrain
// pipeline's front face.
layout(quads, fractional_odd_spacing, cw) in;

layout(set = 0, binding = kTerrainFrameBinding) uniform TerrainFrameBlock {
  TerrainFrameUniform terrain;
};

layout(set = 0, binding = kTerrainHeightBinding) uniform sampler2D heightMap;

layout(location = 0) in vec2 inGridPosition[];

layout(location = 0) out vec3 outWorldPosition;
layout(location = 1) out vec2 outTerrainUv;
layout(location = 2) out vec4 outLightSpacePosition;

void main() {
  vec2 along = gl_TessCoord.xy;
  // The grid is axis-aligned with corners on whole units, so corner plus fraction of the span
  // gives bit-identical positions on an edge shared by two patches (nested mixes do not, and
  // the rounding difference opens pixel-wide cracks).
  vec2 xz = inGridPosition[0] + along * (inGridPosition[3] - inGridPosition[0]);

  vec2 uv = xz / kTerrainSize + 0.5;
  // Keep the footprint inside the map: the grid's outer edge would otherwise blend in the
  // opposite side under a repeating sampler.
  vec2 halfTexel = 0.5 / vec2(textureSize(heightMap, 0));
  float height = textureLod(heightMap, clamp(uv, halfTexel, 1.0 - halfTexel), 0.0).r *
                     TERRAIN_HEIGHT_SCALE +
                 TERRAIN_HEIGHT_OFFSET;

  vec3 world = vec3(xz.x, height, xz.y);
  outWorldPosition = world;
  outTerrainUv = uv;
  // The ground is gently sloped, so lifting it is close enough to an offset along the normal.
  outLightSpacePosition =
      terrain.lightSpace * vec4(world + vec3(0.0, kShadowNormalOffset, 0.0), 1.0);
  gl_Position = terrain.viewProjection * vec4(world, 1.0);
}

#version 450
#extension GL_GOOGLE_include_directive : require

#include "records.h"
#include "shared_constants.h"
#include "terrain_height.h"

// Control points per patch: p0 = (x0, z0), p1 = (x1, z0), p2 = (x0, z1), p3 = (x1, z1).
layout(vertices = 4) out;

layout(set = 0, binding = kTerrainFrameBinding) uniform TerrainFrameBlock {
  TerrainFrameUniform terrain;
};

layout(location = 0) in vec2 inGridPosition[];
layout(location = 0) out vec2 outGridPosition[];

// Tessellation runs single-threaded on software drivers: stay coarse.
const float kMaxTessLevel = 16.0;
// Extra room around the patch's bounding box for the culling test.
const float kCullMargin = 4.0;

// Depends on the edge's midpoint only, so both patches that share an edge pick the same level
// and no crack opens between them.
float edgeLevel(vec2 a, vec2 b) {
  vec2 midpoint = 0.5 * (a + b);
  float d = max(distance(midpoint, terrain.cameraXZ), 1e-3);
  return clamp(terrain.shaderConstant * terrain.cellSize / d, 1.0, kMaxTessLevel);
}

// True when the patch's box, over the whole height range the map can produce, lies entirely
// outside one of the six clip planes (depth range 0 to 1).
bool outsideFrustum(vec2 low, vec2 high) {
  low -= kCullMargin;
  high += kCullMargin;
  float bottom = TERRAIN_HEIGHT_OFFSET - kCullMargin;
  float top = TERRAIN_HEIGHT_OFFSET + TERRAIN_HEIGHT_SCALE + kCullMargin;
  bvec4 allOutsideA = bvec4(true); // -x, +x, -y, +y
  bvec2 allOutsideB = bvec2(true); // near, far
  for (int corner = 0; corner < 8; ++corner) {
    vec3 p = vec3((corner & 1) != 0 ? high.x : low.x, (corner & 2) != 0 ? top : bottom,
                  (corner & 4) != 0 ? high.y : low.y);
    vec4 c = terrain.viewProjection * vec4(p, 1.0);
    allOutsideA = bvec4(allOutsideA.x && c.x < -c.w, allOutsideA.y && c.x > c.w,
                        allOutsideA.z && c.y < -c.w, allOutsideA.w && c.y > c.w);
    allOutsideB = bvec2(allOutsideB.x && c.z < 0.0, allOutsideB.y && c.z > c.w);
  }
  return any(allOutsideA) || any(allOutsideB);
}

void main() {
  outGridPosition[gl_InvocationID] = inGridPosition[gl_InvocationID];

  if (gl_InvocationID == 0) {
    vec2 p0 = inGridPosition[0];
    vec2 p1 = inGridPosition[1];
    vec2 p2 = inGridPosition[2];
    vec2 p3 = inGridPosition[3];
    vec2 low = min(min(p0, p1), min(p2, p3));
    vec2 high = max(max(p0, p1), max(p2, p3));

    if (outsideFrustum(low, high)) {
      gl_TessLevelOuter[0] = 0.0;
      gl_TessLevelOuter[1] = 0.0;
      gl_TessLevelOuter[2] = 0.0;
      gl_TessLevelOuter[3] = 0.0;
      gl_TessLevelInner[0] = 0.0;
      gl_TessLevelInner[1] = 0.0;
    } else {
      // Quad domain edges: outer 0 is u = 0 (p0-p2), 1 is v = 0 (p0-p1), 2 is u = 1 (p1-p3),
      // 3 is v = 1 (p2-p3).
      float uLow = edgeLevel(p0, p2);
      float vLow = edgeLevel(p0, p1);
      float uHigh = edgeLevel(p1, p3);
      float vHigh = edgeLevel(p2, p3);
      gl_TessLevelOuter[0] = uLow;
      gl_TessLevelOuter[1] = vLow;
      gl_TessLevelOuter[2] = uHigh;
      gl_TessLevelOuter[3] = vHigh;
      gl_TessLevelInner[0] = max(vLow, vHigh);
      gl_TessLevelInner[1] = max(uLow, uHigh);
    }
  }
}

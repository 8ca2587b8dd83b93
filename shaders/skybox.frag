#version 450
#extension GL_GOOGLE_include_directive : require

#include "shared_constants.h"

layout(set = 0, binding = kSkyCubeBinding) uniform samplerCube skyCube;

layout(location = 0) in vec3 inDirection;

layout(location = 0) out vec4 outColor;

void main() {
  // A cube-map lookup depends on the direction only, not on its length. The sky faces have a
  // single level, so an explicit level 0 gives the same colour and spares the rasteriser the
  // per-pixel derivatives of the cube coordinates.
  outColor = vec4(textureLod(skyCube, inDirection, 0.0).rgb, 1.0);
}

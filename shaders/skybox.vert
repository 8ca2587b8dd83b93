#version 450
#extension GL_GOOGLE_include_directive : require

#include "records.h"
#include "shared_constants.h"

layout(location = 0) in vec3 inCorner;

layout(set = 0, binding = kSkyMatrixBinding) uniform SkyBlock {
  SkyUniform sky;
};

layout(location = 0) out vec3 outDirection;

void main() {
  // The cube is axis-aligned in world space and the matrix holds only the camera's rotation, so
  // the corner is already the world-space viewing direction; the projection's y flip applies to
  // the position only.
  outDirection = inCorner;
  vec4 clip = sky.skyMatrix * vec4(inCorner, 1.0);
  // z = w puts the sky on the far plane.
  gl_Position = clip.xyww;
}

#version 450
#extension GL_GOOGLE_include_directive : require

#include "records.h"
#include "shared_constants.h"

// Only the position of the 80-byte model vertex is read.
layout(location = 0) in vec3 inPosition;

layout(set = 0, binding = kShadowCasterBinding) uniform ShadowBlock {
  ShadowUniform shadow;
};

void main() {
  gl_Position = shadow.lightModel * vec4(inPosition, 1.0);
}

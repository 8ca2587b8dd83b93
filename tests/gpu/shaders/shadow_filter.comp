#version 450
#extension GL_GOOGLE_include_directive : require
// Evaluates the lit shaders' sun shadow filter at points along four lines, one point per
// invocation, so neighbouring points share a group the way neighbouring fragments do.
#include "shadow.glsl"

layout(local_size_x = 128) in;

layout(binding = 0) uniform sampler2D shadowMap;

layout(std430, binding = 1) writeonly buffer Visibility {
  float values[128];
} visibility;

// Receivers at depth 0.5, facing the light.
const float kReceiverDepth = 0.5;

void main() {
  uint i = gl_LocalInvocationID.x;
  uint line = i / 32u;
  // Texel coordinates, texel centres at whole numbers, in steps of a quarter texel.
  float t = -4.0 + 0.25 * float(i % 32u);
  vec2 texel;
  if (line == 0u) {
    texel = vec2(1023.5 + t, 960.3); // across the right edge of the first caster
  } else if (line == 1u) {
    texel = vec2(960.3, 1023.5 + t); // across its far edge in y
  } else if (line == 2u) {
    texel = vec2(1023.5 + t, 1023.5 + t); // through its corner along the diagonal
  } else {
    texel = vec2(1199.5 - t, 1327.5 + t); // through a corner of the second caster, across
  }
  vec2 uv = (texel + 0.5) / float(kShadowMapSize);
  vec4 lightSpace = vec4(uv * 2.0 - 1.0, kReceiverDepth, 1.0);
  visibility.values[i] = shadowVisibility(shadowMap, lightSpace, 1.0);
}

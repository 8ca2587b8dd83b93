#version 450
#extension GL_GOOGLE_include_directive : require

#include "records.h"
#include "shared_constants.h"

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec4 inColor;

layout(set = 0, binding = kParticleGraphicsBinding) uniform ParticleGraphicsBlock {
  ParticleGraphicsParams params;
};

layout(location = 0) out vec4 outColor;

// Pixels of point diameter at one world unit from the eye.
const float kPointScale = 80.0;
// The largest diameter the device draws (1 without large points); set by the pipeline.
layout(constant_id = 0) const float kMaxPointSize = kMaxParticlePointSize;

void main() {
  vec4 world = params.transform * vec4(inPosition, 1.0);
  outColor = inColor;
  if (inColor.a <= 0.002) {
    // Invisible: place it outside the clip volume so it costs no fragments.
    gl_Position = vec4(2.0, 2.0, 2.0, 1.0);
    gl_PointSize = 1.0;
    return;
  }
  gl_Position = params.projection * params.view * world;
  float d = max(distance(world.xyz, params.cameraPosition.xyz), 1e-3);
  // Fading embers also shrink a little.
  // cameraPosition.w: the render scale, so a scene drawn at a fraction of the window and scaled
  // up shows its points at the same size.
  float size =
      (kPointScale * params.cameraPosition.w) / d * mix(0.6, 1.0, clamp(inColor.a * 3.0, 0.0, 1.0));
  gl_PointSize = clamp(size, 1.0, kMaxPointSize);
}

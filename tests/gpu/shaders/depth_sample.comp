#version 450
// Samples a depth texture at its centre and near its four corners.
layout(local_size_x = 1) in;

layout(binding = 0) uniform sampler2D depthMap;

layout(std430, binding = 1) writeonly buffer Depths {
  float values[5];
} depths;

const vec2 kPoints[5] = vec2[](vec2(0.5, 0.5), vec2(0.01, 0.01), vec2(0.99, 0.01),
                               vec2(0.01, 0.99), vec2(0.99, 0.99));

void main() {
  for (int i = 0; i < 5; ++i) {
    depths.values[i] = textureLod(depthMap, kPoints[i], 0.0).r;
  }
}

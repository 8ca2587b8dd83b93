#version 450

// Scales the part of the scene image the scene was drawn into up to the whole window, with
// bilinear filtering.
layout(set = 0, binding = 0) uniform sampler2D sceneImage;

layout(push_constant) uniform UpscaleBlock {
  // The drawn part's share of the image, and the highest coordinate that reads only drawn
  // texels (half a texel inside its far edges).
  vec2 uvScale;
  vec2 uvMax;
} upscale;

layout(location = 0) in vec2 inUv;
layout(location = 0) out vec4 outColor;

void main() {
  vec2 uv = min(inUv * upscale.uvScale, upscale.uvMax);
  outColor = vec4(textureLod(sceneImage, uv, 0.0).rgb, 1.0);
}

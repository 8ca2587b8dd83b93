#version 450

layout(location = 0) in vec4 inColor;

layout(location = 0) out vec4 outColor;

// The share of each emitter's particles that is drawn (1: all). Fewer particles, each more
// opaque: where n particles overlap, the n x share drawn ones with the raised alpha cover as
// much as the n would.
layout(constant_id = 0) const float kParticleShare = 1.0;

void main() {
  vec2 p = gl_PointCoord * 2.0 - 1.0;
  // Zero outside the round point, which the blending leaves untouched; a discard here would make
  // the software rasteriser test depth only after shading.
  float falloff = max(1.0 - dot(p, p), 0.0);
  falloff *= falloff;
  // A hotter core toward the centre of each point.
  vec3 color = mix(inColor.rgb, min(inColor.rgb * 1.35 + 0.08, vec3(1.0)), falloff);
  float alpha = inColor.a * falloff;
  if (kParticleShare < 1.0) {
    alpha = 1.0 - pow(1.0 - alpha, 1.0 / kParticleShare);
  }
  outColor = vec4(color, alpha);
}

#version 450

layout(location = 0) in vec4 inColor;

layout(location = 0) out vec4 outColor;

void main() {
  vec2 p = gl_PointCoord * 2.0 - 1.0;
  // Zero outside the round point, which the blending leaves untouched; a discard here would make
  // the software rasteriser test depth only after shading.
  float falloff = max(1.0 - dot(p, p), 0.0);
  falloff *= falloff;
  // A hotter core toward the centre of each point.
  vec3 color = mix(inColor.rgb, min(inColor.rgb * 1.35 + 0.08, vec3(1.0)), falloff);
  outColor = vec4(color, inColor.a * falloff);
}

#version 450
layout(quads, equal_spacing, cw) in;
layout(location = 0) in vec2 inPosition[];
void main() {
  vec2 a = mix(inPosition[0], inPosition[1], gl_TessCoord.x);
  vec2 b = mix(inPosition[2], inPosition[3], gl_TessCoord.x);
  gl_Position = vec4(mix(a, b, gl_TessCoord.y), 0.0, 1.0);
}

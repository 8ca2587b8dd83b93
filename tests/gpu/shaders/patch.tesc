#version 450
layout(vertices = 4) out;
layout(location = 0) in vec2 inPosition[];
layout(location = 0) out vec2 outPosition[];
void main() {
  outPosition[gl_InvocationID] = inPosition[gl_InvocationID];
  gl_TessLevelOuter[0] = 1.0;
  gl_TessLevelOuter[1] = 1.0;
  gl_TessLevelOuter[2] = 1.0;
  gl_TessLevelOuter[3] = 1.0;
  gl_TessLevelInner[0] = 1.0;
  gl_TessLevelInner[1] = 1.0;
}

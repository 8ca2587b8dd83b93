#version 450

layout(set = 0, binding = 1) uniform samplerCube skyCube;

layout(location = 0) in vec3 inDirection;

layout(location = 0) out vec4 outColor;

void main() {
  outColor = vec4(texture(skyCube, normalize(inDirection)).rgb, 1.0);
}

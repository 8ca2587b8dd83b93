#version 450
// Samples the centre of each cube face along the six axis directions.
layout(local_size_x = 1) in;

layout(binding = 0) uniform samplerCube cube;

layout(std430, binding = 1) writeonly buffer Colours {
  vec4 values[6];
} colours;

const vec3 kDirections[6] = vec3[](vec3(1.0, 0.0, 0.0), vec3(-1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0),
                                   vec3(0.0, -1.0, 0.0), vec3(0.0, 0.0, 1.0), vec3(0.0, 0.0, -1.0));

void main() {
  for (int i = 0; i < 6; ++i) {
    colours.values[i] = textureLod(cube, kDirections[i], 0.0);
  }
}

#version 450
// output[i] = input[i] * scale + offset, laid out like the particle pipeline's set 0.
layout(local_size_x = 64) in;

layout(binding = 0) uniform Params {
  float scale;
  float offset;
} params;

layout(std430, binding = 1) readonly buffer Input {
  float values[];
} inputValues;

layout(std430, binding = 2) writeonly buffer Output {
  float values[];
} outputValues;

void main() {
  uint i = gl_GlobalInvocationID.x;
  if (i < inputValues.values.length()) {
    outputValues.values[i] = inputValues.values[i] * params.scale + params.offset;
  }
}

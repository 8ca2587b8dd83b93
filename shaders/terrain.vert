#version 450

// Grid position (x, z) on the ground plane; the tessellation stages do all the work.
layout(location = 0) in vec2 inGridPosition;

layout(location = 0) out vec2 outGridPosition;

void main() {
  outGridPosition = inGridPosition;
}

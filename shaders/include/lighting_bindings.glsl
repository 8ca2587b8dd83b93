// Lighting inputs shared by the lit fragment shaders (game objects and terrain): bindings 1 to 5
// of set 0 have the same meaning in both layouts.
#ifndef SOLVENNE_LIGHTING_BINDINGS_GLSL
#define SOLVENNE_LIGHTING_BINDINGS_GLSL

#include "records.h"

layout(set = 0, binding = 1) uniform AmbientBlock {
  AmbientUniform ambient;
};

layout(set = 0, binding = 2) uniform SunBlock {
  SunUniform sun;
};

// Two descriptors, one buffer each; index only with constants (no dynamic-indexing feature needed).
layout(set = 0, binding = 3) uniform PointLightBlock {
  PointLight light;
} pointLights[2];

layout(set = 0, binding = 4) uniform ViewBlock {
  ViewUniform view;
};

layout(set = 0, binding = 5) uniform MaterialBlock {
  MaterialParams material;
};

#endif

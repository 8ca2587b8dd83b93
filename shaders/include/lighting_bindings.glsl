// Lighting inputs shared by the lit fragment shaders (game objects and terrain): bindings 1 to 5
// of set 0 have the same meaning in both layouts.
#ifndef SOLVENNE_LIGHTING_BINDINGS_GLSL
#define SOLVENNE_LIGHTING_BINDINGS_GLSL

#include "records.h"
#include "shared_constants.h"

layout(set = 0, binding = kAmbientBinding) uniform AmbientBlock {
  AmbientUniform ambient;
};

layout(set = 0, binding = kSunBinding) uniform SunBlock {
  SunUniform sun;
};

// Two descriptors, one buffer each; index only with constants (no dynamic-indexing feature needed).
layout(set = 0, binding = kPointLightBinding) uniform PointLightBlock {
  PointLight light;
} pointLights[kPointLightCount];

layout(set = 0, binding = kViewBinding) uniform ViewBlock {
  ViewUniform view;
};

layout(set = 0, binding = kMaterialBinding) uniform MaterialBlock {
  MaterialParams material;
};

#endif

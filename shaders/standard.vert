#version 450
#extension GL_GOOGLE_include_directive : require

#include "records.h"
#include "shared_constants.h"
#include "shadow.glsl"

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec2 inTexCoord;
layout(location = 2) in vec3 inTangent;
layout(location = 3) in vec3 inBitangent;
layout(location = 4) in vec3 inNormal;

layout(set = 0, binding = kObjectBinding) uniform ObjectBlock {
  ObjectUniform objectData;
};

layout(location = 0) out vec3 outWorldPosition;
layout(location = 1) out vec2 outTexCoord;
layout(location = 2) out vec3 outTangent;
layout(location = 3) out vec3 outBitangent;
layout(location = 4) out vec3 outNormal;
layout(location = 5) out vec4 outLightSpacePosition;

void main() {
  vec4 world = objectData.model * vec4(inPosition, 1.0);
  mat3 normalMatrix = mat3(objectData.normalMatrix);
  vec3 normal = normalMatrix * inNormal;

  outWorldPosition = world.xyz;
  outTexCoord = inTexCoord;
  outTangent = normalMatrix * inTangent;
  outBitangent = normalMatrix * inBitangent;
  outNormal = normal;
  float normalLength = length(normal);
  vec3 shadowOffset = normalLength > 1e-6 ? normal * (kShadowNormalOffset / normalLength) : vec3(0.0);
  outLightSpacePosition = objectData.lightSpace * vec4(world.xyz + shadowOffset, 1.0);
  gl_Position = objectData.viewProjection * world;
}

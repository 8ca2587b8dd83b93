#version 450
#extension GL_GOOGLE_include_directive : require

#include "lighting_bindings.glsl"
#include "shadow.glsl"
#include "lighting.glsl"
#include "fog.glsl"

layout(set = 0, binding = kAlbedoBinding) uniform sampler2D albedoMap;
layout(set = 0, binding = kNormalMapBinding) uniform sampler2D normalMap;
layout(set = 0, binding = kShadowMapBinding) uniform sampler2D shadowMap;

layout(location = 0) in vec3 inWorldPosition;
layout(location = 1) in vec2 inTexCoord;
layout(location = 2) in vec3 inTangent;
layout(location = 3) in vec3 inBitangent;
layout(location = 4) in vec3 inNormal;
layout(location = 5) in vec4 inLightSpacePosition;

layout(location = 0) out vec4 outColor;

void main() {
  // No alpha test: the scene's colour textures are opaque, and a shader that may discard keeps
  // the software rasteriser from testing depth before shading, which made every hidden surface
  // of the ruins pay for its full shading.
  vec4 texel = texture(albedoMap, inTexCoord);

  vec3 normal = normalize(inNormal);
  vec3 tangentSpace = texture(normalMap, inTexCoord).rgb * 2.0 - 1.0;
  vec3 mapped = normalize(inTangent) * tangentSpace.x + normalize(inBitangent) * tangentSpace.y +
                normal * tangentSpace.z;
  // The vertex tangent frame is undefined for normals parallel to (0, 1, 1); such a vertex yields
  // non-numbers, and a NaN fails the comparison, so the plain normal is used.
  float mappedLength = dot(mapped, mapped);
  vec3 shadingNormal = mappedLength > 1e-6 ? mapped * inversesqrt(mappedLength) : normal;

  SurfacePoint surface;
  surface.position = inWorldPosition;
  surface.normal = shadingNormal;
  surface.geometricNormal = normal;
  surface.albedo = selectAlbedo(texel.rgb);

  float sunLit = sunVisibility(shadowMap, inLightSpacePosition, normal);
  vec3 color = shadeSurface(surface, sunLit);
  outColor = finishSurfaceColor(color, inWorldPosition - view.cameraPosition.xyz, toSun());
}

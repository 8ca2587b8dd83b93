#version 450
#extension GL_GOOGLE_include_directive : require

#include "lighting_bindings.glsl"
#include "shadow.glsl"
#include "lighting.glsl"
#include "fog.glsl"
#include "terrain_height.h"

layout(set = 0, binding = kTerrainNormalMapBinding) uniform sampler2D terrainNormalMap;
layout(set = 0, binding = kTerrainAlbedoBinding) uniform sampler2D albedoMap;
layout(set = 0, binding = kTerrainShadowMapBinding) uniform sampler2D shadowMap;
layout(set = 0, binding = kTerrainDetailBinding) uniform sampler2D detailNormalMap;

layout(location = 0) in vec3 inWorldPosition;
layout(location = 1) in vec2 inTerrainUv;
layout(location = 2) in vec4 inLightSpacePosition;

layout(location = 0) out vec4 outColor;

// The sand's fine detail: the ripple normal map and the broad colour variation. Off (a quality
// setting), the shader reads only the close colour tile and the whole-terrain normal, two texture
// taps and their arithmetic fewer for every sample.
layout(constant_id = 0) const bool kSandDetail = true;

// World units covered by one repetition of the sand colour and of the ripple normal map.
const float kAlbedoTile = 64.0;
const float kBroadAlbedoTile = 347.0;
const float kDetailTile = 8.0;
const float kDetailStrength = 0.6;
// The ripples fade out with distance before they turn into shimmer.
const float kDetailFadeStart = 120.0;
const float kDetailFadeEnd = 600.0;

// The whole-terrain normal map holds world-space normals, y up, encoded as n * 0.5 + 0.5. The
// build samples it, already smoothed with a cubic B-spline, on a grid finer than the height map,
// so one bilinear tap shows no texel facets up close. The tap reads level 0 only: its texels
// (2 units) stay larger than a pixel out to a few hundred units, and the map holds nothing finer
// than the B-spline lets through, so the mip chain adds nothing visible while a level-of-detail
// computation would cost the software rasteriser time in every shader run.
vec3 terrainNormal(vec2 uv) {
  vec2 halfTexel = 0.5 / vec2(textureSize(terrainNormalMap, 0));
  vec3 n =
      textureLod(terrainNormalMap, clamp(uv, halfTexel, 1.0 - halfTexel), 0.0).rgb * 2.0 - 1.0;
  return dot(n, n) > 1e-6 ? normalize(n) : vec3(0.0, 1.0, 0.0);
}

void main() {
  float distanceToEye = distance(view.cameraPosition.xyz, inWorldPosition);
  vec2 xz = inWorldPosition.xz;

  vec3 ground = terrainNormal(inTerrainUv);
  vec3 shadingNormal = ground;
  vec3 sand = texture(albedoMap, xz / kAlbedoTile).rgb;
  if (kSandDetail) {
    // Tangent frame of the tiling maps: tangent along +x (texture u), bitangent along -z (image
    // up, since v grows with z), the same right-handed convention as the model vertices.
    vec3 tangent = normalize(vec3(1.0, 0.0, 0.0) - ground * ground.x);
    vec3 bitangent = cross(ground, tangent);
    vec3 ripple = texture(detailNormalMap, xz / kDetailTile).rgb * 2.0 - 1.0;
    float rippleWeight =
        kDetailStrength * (1.0 - smoothstep(kDetailFadeStart, kDetailFadeEnd, distanceToEye));
    shadingNormal =
        normalize(ground + rippleWeight * (tangent * ripple.x + bitangent * ripple.y));

    // A broad second sample breaks up the repetition of the close tile.
    vec3 broad = texture(albedoMap, xz / kBroadAlbedoTile + vec2(0.37, 0.71)).rgb;
    sand *= mix(vec3(1.0), broad / max(dot(broad, vec3(0.3333)), 1e-3), 0.35);
  }

  SurfacePoint surface;
  surface.position = inWorldPosition;
  surface.normal = shadingNormal;
  surface.geometricNormal = ground;
  surface.albedo = selectAlbedo(sand);

  float sunLit = sunVisibility(shadowMap, inLightSpacePosition, ground);
  vec3 color = shadeSurface(surface, sunLit);
  outColor = finishSurfaceColor(color, inWorldPosition - view.cameraPosition.xyz, toSun());
}

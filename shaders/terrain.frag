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

// World units covered by one repetition of the sand colour and of the ripple normal map.
const float kAlbedoTile = 64.0;
const float kBroadAlbedoTile = 347.0;
const float kDetailTile = 8.0;
const float kDetailStrength = 0.6;
// The ripples fade out with distance before they turn into shimmer.
const float kDetailFadeStart = 120.0;
const float kDetailFadeEnd = 600.0;

// Cubic B-spline filtering from four bilinear taps. The terrain normal map is magnified several
// times near the camera, where plain bilinear filtering shows its texel grid as facets. The taps
// read level 0 only: its texels (4 units) stay larger than a pixel out to about 850 units, and
// the B-spline is itself a low-pass filter beyond that, so the mip chain adds nothing visible
// while a level-of-detail computation and a second level per tap cost the software rasteriser
// about a tenth of the frame.
vec3 sampleSmooth(sampler2D map, vec2 uv) {
  vec2 size = vec2(textureSize(map, 0));
  vec2 st = uv * size - 0.5;
  vec2 base = floor(st);
  vec2 f = st - base;
  vec2 f2 = f * f;
  vec2 f3 = f2 * f;
  vec2 w0 = (1.0 - 3.0 * f + 3.0 * f2 - f3) / 6.0;
  vec2 w1 = (4.0 - 6.0 * f2 + 3.0 * f3) / 6.0;
  vec2 w2 = (1.0 + 3.0 * f + 3.0 * f2 - 3.0 * f3) / 6.0;
  vec2 w3 = f3 / 6.0;
  vec2 g0 = w0 + w1;
  vec2 g1 = w2 + w3;
  vec2 low = (base - 0.5 + w1 / g0) / size;
  vec2 high = (base + 1.5 + w3 / g1) / size;
  vec3 lowRow =
      g0.x * textureLod(map, low, 0.0).rgb + g1.x * textureLod(map, vec2(high.x, low.y), 0.0).rgb;
  vec3 highRow =
      g0.x * textureLod(map, vec2(low.x, high.y), 0.0).rgb + g1.x * textureLod(map, high, 0.0).rgb;
  return g0.y * lowRow + g1.y * highRow;
}

// The whole-terrain normal map holds world-space normals, y up, encoded as n * 0.5 + 0.5.
vec3 terrainNormal(vec2 uv) {
  vec2 halfTexel = 0.5 / vec2(textureSize(terrainNormalMap, 0));
  vec3 n = sampleSmooth(terrainNormalMap, clamp(uv, halfTexel, 1.0 - halfTexel)) * 2.0 - 1.0;
  return dot(n, n) > 1e-6 ? normalize(n) : vec3(0.0, 1.0, 0.0);
}

void main() {
  float distanceToEye = distance(view.cameraPosition.xyz, inWorldPosition);
  vec2 xz = inWorldPosition.xz;

  vec3 ground = terrainNormal(inTerrainUv);
  // Tangent frame of the tiling maps: tangent along +x (texture u), bitangent along -z (image
  // up, since v grows with z), the same right-handed convention as the model vertices.
  vec3 tangent = normalize(vec3(1.0, 0.0, 0.0) - ground * ground.x);
  vec3 bitangent = cross(ground, tangent);
  vec3 ripple = texture(detailNormalMap, xz / kDetailTile).rgb * 2.0 - 1.0;
  float rippleWeight =
      kDetailStrength * (1.0 - smoothstep(kDetailFadeStart, kDetailFadeEnd, distanceToEye));
  vec3 shadingNormal =
      normalize(ground + rippleWeight * (tangent * ripple.x + bitangent * ripple.y));

  // A broad second sample breaks up the repetition of the close tile.
  vec3 close = texture(albedoMap, xz / kAlbedoTile).rgb;
  vec3 broad = texture(albedoMap, xz / kBroadAlbedoTile + vec2(0.37, 0.71)).rgb;
  vec3 sand = close * mix(vec3(1.0), broad / max(dot(broad, vec3(0.3333)), 1e-3), 0.35);

  SurfacePoint surface;
  surface.position = inWorldPosition;
  surface.normal = shadingNormal;
  surface.geometricNormal = ground;
  surface.albedo = selectAlbedo(sand);

  float sunLit = sunVisibility(shadowMap, inLightSpacePosition, ground);
  vec3 color = shadeSurface(surface, sunLit);
  outColor = finishSurfaceColor(color, inWorldPosition - view.cameraPosition.xyz, toSun());
}

// Sun shadow lookup. The shadow map is a plain depth texture (no sampler comparison, clamp to a
// white border), written with the light's orthographic projection, which has no y flip.
#ifndef SOLVENNE_SHADOW_GLSL
#define SOLVENNE_SHADOW_GLSL

#include "shared_constants.h"

// The light's frustum spans 256 world units across kShadowMapSize (2048) texels (0.125 units
// each) and 248 units of depth. The map may be made at another size (a quality setting): the
// filter then keeps its footprint in texels, and the depth biases below, given for 2048 texels,
// grow with the texel. Receivers are pushed this far along their normal before projection so
// the 3x3 filter footprint does not shadow the surface it lies on.
const float kShadowNormalOffset = 0.2;
const float kShadowConstantBias = 0.0003;
const float kShadowSlopeBias = 0.0003;

// Lit texels of the 2x2 block that a gather at `texel` (texel-corner coordinates) returns, in
// the gather's order: .x = (i0, j1), .y = (i1, j1), .z = (i1, j0), .w = (i0, j0).
vec4 shadowGatherLit(sampler2D shadowMap, vec2 texel, float texels, float reference) {
  return step(vec4(reference), textureGather(shadowMap, texel / texels, 0));
}

// The filter weights of those four texels, in the same order, from the weights (i0, i1) along x
// and (j0, j1) along y.
vec4 shadowGatherWeights(vec2 wx, vec2 wy) {
  return vec4(wx.x * wy.y, wx.y * wy.y, wx.y * wy.x, wx.x * wy.x);
}

// Visibility of the sun in [0, 1] with a 3x3 bilinear percentage-closer filter over the 4x4
// texels around the point, read as four 2x2 gathers.
// lightSpacePos is lightSpace * (normal-offset world position); sunCosine is dot(normal, toSun).
//
// Most of the ground is wholly lit or wholly in shadow, so the two gathers on the footprint's
// diagonal come first, and the other two are read only where those eight texels do not all agree.
// The software driver runs both sides of a branch for a group of fragments, but it leaves a loop
// as soon as no fragment of the group needs another pass, so the last two gathers sit in a loop
// that runs zero times where the first eight texels agree. What covers only the two
// off-diagonal blocks is missed: a fringe pixel of an edge that cuts off such a corner then reads
// fully lit (or shadowed) where the whole filter would move it by up to 3/9 of the way, 4/9 for a
// caster's corner and more for a caster less than two texels (0.25 units) wide lying across the
// footprint's other diagonal.
float shadowVisibility(sampler2D shadowMap, vec4 lightSpacePos, float sunCosine) {
  vec3 ndc = lightSpacePos.xyz / lightSpacePos.w;
  vec2 uv = ndc.xy * 0.5 + 0.5;
  if (any(lessThan(uv, vec2(0.0))) || any(greaterThan(uv, vec2(1.0))) || ndc.z >= 1.0) {
    return 1.0;
  }
  float texels = float(textureSize(shadowMap, 0).x);
  float cosine = clamp(sunCosine, 0.05, 1.0);
  float slope = min(sqrt(1.0 - cosine * cosine) / cosine, 8.0);
  // Casters in front of the near plane were depth-clamped to 0; clamp the receiver the same way.
  float texelScale = float(kShadowMapSize) / texels;
  float reference =
      max(ndc.z, 0.0) - (kShadowConstantBias + kShadowSlopeBias * slope) * texelScale;

  vec2 st = uv * texels - 0.5;
  vec2 base = floor(st);
  vec2 f = st - base;
  // Three bilinear taps per axis at offsets -1, 0, +1 touch texels base-1 .. base+2 with
  // weights (1-f, 1, 1, f); the sum of all weights is 9.
  vec4 wx = vec4(1.0 - f.x, 1.0, 1.0, f.x);
  vec4 wy = vec4(1.0 - f.y, 1.0, 1.0, f.y);
  vec4 litLow = shadowGatherLit(shadowMap, base, texels, reference);
  vec4 litHigh = shadowGatherLit(shadowMap, base + 2.0, texels, reference);
  float agreed = litLow.x;
  bool decided = all(equal(litLow, vec4(agreed))) && all(equal(litHigh, vec4(agreed)));
  float sum = dot(litLow, shadowGatherWeights(wx.xy, wy.xy)) +
              dot(litHigh, shadowGatherWeights(wx.zw, wy.zw));
  int remaining = decided ? 0 : 2;
  for (int i = 0; i < remaining; ++i) {
    // Block (1, 0), then block (0, 1), in units of 2 texels.
    vec2 corner = vec2(float(1 - i), float(i));
    sum += dot(shadowGatherLit(shadowMap, base + 2.0 * corner, texels, reference),
               shadowGatherWeights(mix(wx.xy, wx.zw, corner.x), mix(wy.xy, wy.zw, corner.y)));
  }
  return decided ? agreed : sum / 9.0;
}

#endif

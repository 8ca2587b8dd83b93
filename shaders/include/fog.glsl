// Distance haze and the final colour curve shared by the lit surfaces (game objects and terrain).
#ifndef SOLVENNE_FOG_GLSL
#define SOLVENNE_FOG_GLSL

// Linear-space colours of the sky at the horizon: neutral haze away from the sun, warmer toward
// it, so distant ground fades into the sky behind it.
const vec3 kHazeColor = vec3(0.71, 0.71, 0.67);
const vec3 kSunwardHazeColor = vec3(0.85, 0.71, 0.51);
// Distance over which the haze reaches 1 - 1/e; the far edge of the ground (about 3000 units
// from the ruins) is then mostly haze, which hides where the terrain ends.
const float kHazeDistance = 3000.0;
const float kHazeMaximum = 0.7;

vec3 applyHaze(vec3 color, vec3 eyeToPoint, vec3 toSunDirection) {
  float distanceToEye = length(eyeToPoint);
  float amount = min(1.0 - exp(-distanceToEye / kHazeDistance), kHazeMaximum);
  float sunSide = 0.5 + 0.5 * dot(eyeToPoint / max(distanceToEye, 1e-4), toSunDirection);
  vec3 haze = mix(kHazeColor, kSunwardHazeColor, sunSide * sunSide);
  return mix(color, haze, amount);
}

// Identity below the knee, then a smooth shoulder toward 1, so sun plus specular plus point light
// never clips to a flat colour.
vec3 softShoulder(vec3 color) {
  const float knee = 0.8;
  vec3 over = max(color - knee, vec3(0.0));
  vec3 compressed = knee + (1.0 - knee) * (1.0 - exp(-over / (1.0 - knee)));
  return mix(color, compressed, step(vec3(knee), color));
}

vec4 finishSurfaceColor(vec3 linearColor, vec3 eyeToPoint, vec3 toSunDirection) {
  return vec4(applyHaze(softShoulder(max(linearColor, vec3(0.0))), eyeToPoint, toSunDirection),
              1.0);
}

#endif

// Distance haze and the final colour curve shared by the lit surfaces (game objects and terrain).
#ifndef SOLVENNE_FOG_GLSL
#define SOLVENNE_FOG_GLSL

// Linear-space colour of the desert haze near the horizon.
const vec3 kHazeColor = vec3(0.66, 0.60, 0.50);
// Distance at which the haze reaches 1 - 1/e of its squared-exponential curve.
const float kHazeDistance = 3600.0;
const float kHazeMaximum = 0.65;

vec3 applyHaze(vec3 color, float distanceToEye) {
  float ratio = distanceToEye / kHazeDistance;
  float amount = min(1.0 - exp(-ratio * ratio), kHazeMaximum);
  return mix(color, kHazeColor, amount);
}

// Identity below the knee, then a smooth shoulder toward 1, so sun plus specular plus point light
// never clips to a flat colour.
vec3 softShoulder(vec3 color) {
  const float knee = 0.8;
  vec3 over = max(color - knee, vec3(0.0));
  vec3 compressed = knee + (1.0 - knee) * (1.0 - exp(-over / (1.0 - knee)));
  return mix(color, compressed, step(vec3(knee), color));
}

vec4 finishSurfaceColor(vec3 linearColor, float distanceToEye) {
  return vec4(applyHaze(softShoulder(max(linearColor, vec3(0.0))), distanceToEye), 1.0);
}

#endif

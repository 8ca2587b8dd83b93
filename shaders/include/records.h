// GPU record layouts, shared by the C++ code and the GLSL shaders so both change together.
// Every vector and matrix starts on a 16-byte boundary; padding members are never read.
// The C++ side checks every offset and size with static_assert at the end of this file.
#ifndef SOLVENNE_RECORDS_H
#define SOLVENNE_RECORDS_H

#ifdef __cplusplus
#include <cstddef>
#include <cstdint>
#include <glm/glm.hpp>
#define SV_STRUCT(name) struct alignas(16) name
#define SV_INIT(value) = value
#define SV_VEC2 glm::vec2
#define SV_VEC3 glm::vec3
#define SV_VEC4 glm::vec4
#define SV_MAT4 glm::mat4
#define SV_INT std::int32_t
#else
#define SV_STRUCT(name) struct name
#define SV_INIT(value)
#define SV_VEC2 vec2
#define SV_VEC3 vec3
#define SV_VEC4 vec4
#define SV_MAT4 mat4
#define SV_INT int
#endif

// Standard layout, binding 0: per game object, written every frame.
SV_STRUCT(ObjectUniform) {
  SV_MAT4 model;
  SV_MAT4 normalMatrix;
  SV_MAT4 viewProjection;
  SV_MAT4 lightSpace;
};

// Binding 1: written once.
SV_STRUCT(AmbientUniform) {
  SV_VEC4 ambientColor;
  float ambientStrength;
  float ambientPad0;
  float ambientPad1;
  float ambientPad2;
};

// Binding 2: written once.
SV_STRUCT(SunUniform) {
  SV_VEC4 sunColor;
  SV_VEC4 sunDirection;
  float sunIntensity;
  float sunPad0;
  float sunPad1;
  float sunPad2;
};

// Binding 3: an array of two of these, one buffer each.
SV_STRUCT(PointLight) {
  SV_VEC4 position SV_INIT(SV_VEC4(0.0f, 0.0f, 0.0f, 1.0f));
  SV_VEC4 color SV_INIT(SV_VEC4(1.0f));
  float constant SV_INIT(1.0f);
  float linear SV_INIT(0.015f);
  float quadratic SV_INIT(0.05f);
  float lightPad0 SV_INIT(0.0f);
  float intensity SV_INIT(1.0f);
  float lightPad1 SV_INIT(0.0f);
  float lightPad2 SV_INIT(0.0f);
  float lightPad3 SV_INIT(0.0f);
};

// Binding 4: eye position and switches, written every frame.
SV_STRUCT(ViewUniform) {
  SV_VEC4 cameraPosition SV_INIT(SV_VEC4(0.0f));
  SV_INT pointLightCount SV_INIT(0);
  SV_INT shaderSwitch SV_INIT(1);
  SV_INT shadowSwitch SV_INIT(1);
  SV_INT viewPad0 SV_INIT(0);
};

// Binding 5 of the standard layout (material) and of the terrain layout (surface).
SV_STRUCT(MaterialParams) {
  SV_VEC4 ambient SV_INIT(SV_VEC4(1.0f));
  SV_VEC4 diffuse SV_INIT(SV_VEC4(1.0f));
  SV_VEC4 specular SV_INIT(SV_VEC4(0.9f));
  float shininess SV_INIT(16.0f);
  float materialPad0 SV_INIT(0.0f);
  float materialPad1 SV_INIT(0.0f);
  float materialPad2 SV_INIT(0.0f);
};

// Terrain layout, binding 0: written every frame.
SV_STRUCT(TerrainFrameUniform) {
  SV_MAT4 viewProjection;
  SV_MAT4 lightSpace;
  SV_VEC2 cameraXZ;
  float shaderConstant;
  float cellSize;
};

// Skybox layout, binding 0: projection times inverse camera rotation.
SV_STRUCT(SkyUniform) {
  SV_MAT4 skyMatrix;
};

// Shadow layout, binding 0: light space times model.
SV_STRUCT(ShadowUniform) {
  SV_MAT4 lightModel;
};

// One particle of the particle storage buffers (std430), 64 bytes.
SV_STRUCT(Particle) {
  SV_VEC3 position;
  float life;
  SV_VEC3 velocity;
  float age;
  SV_VEC4 reserved;
  SV_VEC4 color;
};

// Particle compute layout, binding 0.
SV_STRUCT(ParticleComputeParams) {
  float deltaTime;
  float totalTime;
  float computePad0;
  float computePad1;
  float computePad2;
  float computePad3;
  float computePad4;
  float computePad5;
};

// Particle graphics layout, binding 0. cameraPosition.w is the render scale (1 at full size).
SV_STRUCT(ParticleGraphicsParams) {
  SV_MAT4 transform;
  SV_MAT4 view;
  SV_MAT4 projection;
  SV_VEC4 cameraPosition;
};

#ifdef __cplusplus
#define SV_CHECK(type, member, offset) static_assert(offsetof(type, member) == (offset))
SV_CHECK(ObjectUniform, model, 0);
SV_CHECK(ObjectUniform, normalMatrix, 64);
SV_CHECK(ObjectUniform, viewProjection, 128);
SV_CHECK(ObjectUniform, lightSpace, 192);
static_assert(sizeof(ObjectUniform) == 256);
SV_CHECK(AmbientUniform, ambientColor, 0);
SV_CHECK(AmbientUniform, ambientStrength, 16);
static_assert(sizeof(AmbientUniform) == 32);
SV_CHECK(SunUniform, sunColor, 0);
SV_CHECK(SunUniform, sunDirection, 16);
SV_CHECK(SunUniform, sunIntensity, 32);
static_assert(sizeof(SunUniform) == 48);
SV_CHECK(PointLight, position, 0);
SV_CHECK(PointLight, color, 16);
SV_CHECK(PointLight, constant, 32);
SV_CHECK(PointLight, linear, 36);
SV_CHECK(PointLight, quadratic, 40);
SV_CHECK(PointLight, intensity, 48);
static_assert(sizeof(PointLight) == 64);
SV_CHECK(ViewUniform, cameraPosition, 0);
SV_CHECK(ViewUniform, pointLightCount, 16);
SV_CHECK(ViewUniform, shaderSwitch, 20);
SV_CHECK(ViewUniform, shadowSwitch, 24);
static_assert(sizeof(ViewUniform) == 32);
SV_CHECK(MaterialParams, ambient, 0);
SV_CHECK(MaterialParams, diffuse, 16);
SV_CHECK(MaterialParams, specular, 32);
SV_CHECK(MaterialParams, shininess, 48);
static_assert(sizeof(MaterialParams) == 64);
SV_CHECK(TerrainFrameUniform, viewProjection, 0);
SV_CHECK(TerrainFrameUniform, lightSpace, 64);
SV_CHECK(TerrainFrameUniform, cameraXZ, 128);
SV_CHECK(TerrainFrameUniform, shaderConstant, 136);
SV_CHECK(TerrainFrameUniform, cellSize, 140);
static_assert(sizeof(TerrainFrameUniform) == 144);
SV_CHECK(SkyUniform, skyMatrix, 0);
static_assert(sizeof(SkyUniform) == 64);
SV_CHECK(ShadowUniform, lightModel, 0);
static_assert(sizeof(ShadowUniform) == 64);
SV_CHECK(Particle, position, 0);
SV_CHECK(Particle, life, 12);
SV_CHECK(Particle, velocity, 16);
SV_CHECK(Particle, age, 28);
SV_CHECK(Particle, reserved, 32);
SV_CHECK(Particle, color, 48);
static_assert(sizeof(Particle) == 64);
SV_CHECK(ParticleComputeParams, deltaTime, 0);
SV_CHECK(ParticleComputeParams, totalTime, 4);
static_assert(sizeof(ParticleComputeParams) == 32);
SV_CHECK(ParticleGraphicsParams, transform, 0);
SV_CHECK(ParticleGraphicsParams, view, 64);
SV_CHECK(ParticleGraphicsParams, projection, 128);
SV_CHECK(ParticleGraphicsParams, cameraPosition, 192);
static_assert(sizeof(ParticleGraphicsParams) == 208);
#undef SV_CHECK
#endif

#endif

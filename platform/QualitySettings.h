#pragma once

#include <cstdint>
#include <optional>

// How much picture the renderer trades for speed: the main pass's sample count and per-sample
// shading, the fraction of the window the 3D scene is drawn at, the shadow map's size, the
// terrain's tessellation, the sand's fine detail and the share of the particles. The standard
// values are the full picture; the switches SOLVENNE_MSAA, SOLVENNE_SAMPLE_SHADING,
// SOLVENNE_RENDER_SCALE, SOLVENNE_SHADOW_MAP, SOLVENNE_TERRAIN_DETAIL, SOLVENNE_SAND_DETAIL and
// SOLVENNE_PARTICLE_DETAIL set them one by one, SOLVENNE_QUALITY all at once through a preset,
// and SOLVENNE_TARGET_FPS lets the render scale follow the frame time.

enum class QualityPreset { Design, Balanced, Fast };

struct QualitySettings {
  static constexpr float kMinRenderScale = 0.25f;
  static constexpr float kMinTerrainDetail = 0.25f;
  static constexpr float kMinParticleDetail = 0.25f;
  static constexpr uint32_t kMaxTargetFps = 240;

  QualityPreset preset = QualityPreset::Design;
  // Samples per pixel of the main pass (1, 2, 4 or 8); a count the device does not offer falls
  // back to the highest it offers below it.
  uint32_t samples = 4;
  // Per-sample shading of the main pass's pipelines (with more than one sample).
  bool sampleShading = true;
  // Fraction of the window's width and height the 3D scene is drawn at (0.25 to 1); below 1 the
  // scene is drawn into a target of its own and scaled up to the window. With a target frame
  // rate it is the highest scale the rate may use.
  float renderScale = 1.0f;
  // Side of the square shadow map in texels (512 to 4096).
  uint32_t shadowMapSize = 2048;
  // Factor on the terrain's tessellation levels (0.25 to 1).
  float terrainDetail = 1.0f;
  // The sand's ripple normal map and its broad colour variation; off, the terrain's fragment
  // shader reads its close colour tile and the whole-terrain normal only.
  bool sandDetail = true;
  // Share of each emitter's particles that are simulated and drawn (0.25 to 1), the first ones of
  // its buffer; below 1 each drawn particle is more opaque, so that the fire keeps its cover.
  float particleDetail = 1.0f;
  // Frames a second the render scale is steered to hold; 0: off (the scale stays renderScale).
  uint32_t targetFps = 0;

  // Whether the 3D scene is drawn into a target of its own and scaled up to the window.
  bool scaledScene() const { return renderScale < 1.0f || targetFps > 0; }
  bool operator==(const QualitySettings&) const = default;
};

// The values a preset gives each setting (targetFps stays 0).
QualitySettings qualityPresetValues(QualityPreset preset);
// The preset's name as the switch spells it ("design", "balanced", "fast").
const char* qualityPresetName(QualityPreset preset);
// design, balanced, fast, then design again.
QualityPreset nextQualityPreset(QualityPreset preset);

// The quality switches as read from the environment: the preset and each setting that was set
// beside it, which overrides the preset's value in every preset the run steps to.
struct QualityChoice {
  QualityPreset preset = QualityPreset::Design;
  std::optional<uint32_t> samples;
  std::optional<bool> sampleShading;
  std::optional<float> renderScale;
  std::optional<uint32_t> shadowMapSize;
  std::optional<float> terrainDetail;
  std::optional<bool> sandDetail;
  std::optional<float> particleDetail;
  uint32_t targetFps = 0;

  // The settings of the chosen preset with the overrides applied.
  QualitySettings settings() const { return settingsFor(preset); }
  // The same for another preset (F7 steps through them).
  QualitySettings settingsFor(QualityPreset preset) const;
};

// Reads the quality switches (each null when unset). Throws std::runtime_error with the message
// that names the switch on a malformed value.
QualityChoice parseQualityChoice(const char* quality, const char* msaa, const char* sampleShading,
                                 const char* renderScale, const char* shadowMap,
                                 const char* terrainDetail, const char* sandDetail,
                                 const char* particleDetail, const char* targetFps);

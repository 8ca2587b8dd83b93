#pragma once

#include "platform/shaders/ShaderReloadStatus.h"

#include <glm/glm.hpp>

#include <optional>
#include <string>

class GpuTimer;

// The display switches of F1 to F5. A key and the overlay's check box flip one through the same
// call.
enum class DisplaySwitch { FreeFlight, Wireframe, Shadows, Particles, Textures };

// What the overlay shows of the camera.
struct CameraFigures {
  bool freeFlight = false;
  glm::vec3 position{0.0f};
  float speed = 0.0f;
};

// What the overlay shows of the quality settings (F7 steps through their presets).
struct QualityFigures {
  const char* preset = "design";
  uint32_t samples = 1;       // the main pass's samples as drawn (what the device offers)
  bool sampleShading = false; // in effect: asked for, with more than one sample
  float renderScale = 1.0f;   // of the frame being drawn
  float targetScale = 1.0f;   // the settings' own (with a target frame rate: its ceiling)
  uint32_t targetFps = 0;     // 0: no target frame rate
  uint32_t shadowMapSize = 0;
  float terrainDetail = 1.0f;
  bool sandDetail = true;
  float particleDetail = 1.0f;
};

// All the overlay sees of the rest of the program: the figures it displays and the switches it
// flips.
class OverlayModel {
public:
  virtual ~OverlayModel() = default;

  // The pass timer while the timing switch is on, otherwise null.
  virtual const GpuTimer* timer() const = 0;
  // None before the scene has a camera.
  virtual std::optional<CameraFigures> cameraFigures() const = 0;
  virtual bool switchOn(DisplaySwitch which) const = 0;
  virtual void flipSwitch(DisplaySwitch which) = 0;
  // None while the shader reload switch is off.
  virtual std::optional<ShaderReloadStatus> shaderReloadStatus() const = 0;
  virtual QualityFigures qualityFigures() const = 0;
};

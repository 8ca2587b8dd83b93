#pragma once

#include "platform/CaptureSettings.h"
#include "platform/QualitySettings.h"
#include "platform/RenderDocCapture.h"
#include "platform/SkippedPasses.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

// Every run-time choice of the program, read once at start-up from the environment (the program
// has no command line and no configuration file) and handed down from the application. All
// switches are off by default; a run without any is the program's standard one: full-screen,
// the best-rated GPU, MAILBOX presentation where offered, until Escape.

enum class ValidationMode {
  Off,
  On,          // SOLVENNE_VALIDATION=1: the validation layer, its messages on standard error
  GpuAssisted, // SOLVENNE_VALIDATION=gpu: the same with the layer's GPU-assisted checks
};

// SOLVENNE_PRESENT_MODE; Standard is MAILBOX where offered, else FIFO.
enum class PresentModeRequest { Standard, Fifo, FifoRelaxed, Mailbox, Immediate };

struct WindowSize {
  // A window smaller than this shows too little of the scene to be of use.
  static constexpr uint32_t kMinWidth = 160;
  static constexpr uint32_t kMinHeight = 120;
  // Beyond any screen; the screen's own size is checked when the window opens.
  static constexpr uint32_t kMax = 16384;

  uint32_t width = 0;
  uint32_t height = 0;
};

// SOLVENNE_STOP_AFTER: N frames, or Ns seconds. Zero: the run goes on until Escape.
struct StopAfter {
  static constexpr uint32_t kMaxFrames = 9999999u;
  static constexpr uint32_t kMaxSeconds = 864000u; // ten days

  uint32_t frames = 0;
  uint32_t seconds = 0;

  bool set() const { return frames > 0 || seconds > 0; }
};

// What the device context uses: the instance's layers, the GPU and the pipeline cache's file.
struct DeviceSettings {
  ValidationMode validation = ValidationMode::Off; // SOLVENNE_VALIDATION
  bool renderDocLayer = false; // ENABLE_VULKAN_RENDERDOC_CAPTURE=1 (the capture layer's switch)
  // From XDG_CACHE_HOME and HOME; empty: the cache lives in memory only.
  std::filesystem::path pipelineCacheFile;
  std::string gpu; // SOLVENNE_GPU: an index in the device list or a part of a device name

  bool validationOn() const { return validation != ValidationMode::Off; }
};

// What the renderer uses besides the quality settings.
struct RendererSettings {
  bool gpuTiming = false;  // SOLVENNE_GPU_TIMING=1
  CaptureSettings capture; // SOLVENNE_CAPTURE_FRAMES, SOLVENNE_CAPTURE_DIR, SOLVENNE_CAPTURE_KEYS
  SkippedPasses skippedPasses; // SOLVENNE_SKIP_PASSES
  // SOLVENNE_SHADER_RELOAD=1: shader sources saved while the program runs are compiled and their
  // pipelines rebuilt between two frames.
  bool shaderReload = false;
};

// Every run-time choice, grouped by the part of the program that uses it; the application hands
// each part its own group.
struct Settings {
  DeviceSettings device;
  RendererSettings renderer;
  // SOLVENNE_QUALITY and the switches beside it; the swapchain, the pipelines and the shadow map
  // follow the settings they give.
  QualityChoice quality;
  PresentModeRequest presentMode = PresentModeRequest::Standard; // SOLVENNE_PRESENT_MODE
  RenderDocSettings renderDoc;      // SOLVENNE_RENDERDOC_FRAME, SOLVENNE_RENDERDOC_DIR
  std::optional<WindowSize> window; // SOLVENNE_WINDOW=WxH: a resizable window of that size
  // SOLVENNE_HEADLESS=WxH: a headless run, with no window system at all; the frames are drawn into
  // images of the program's own of that size, and nothing is presented.
  std::optional<WindowSize> ownImageSize;
  std::string frameLog; // SOLVENNE_FRAME_LOG: a CSV file with one row per presented frame
  // SOLVENNE_SCENE: a scene directory laid out as the default one; empty: the default scene.
  std::string sceneDirectory;
  StopAfter stopAfter; // SOLVENNE_STOP_AFTER
};

// The value of an environment variable, or null when it is unset.
using EnvironmentLookup = std::function<const char*(const char*)>;

// Reads every switch through lookup. Throws std::runtime_error with a message that names the
// switch and its value on anything malformed.
Settings parseSettings(const EnvironmentLookup& lookup);

// The file the pipeline cache is kept in, from the values of XDG_CACHE_HOME and HOME (null when
// unset): XDG_CACHE_HOME/solvenne/pipeline-cache.bin when that is an absolute path (a relative
// one is ignored), else HOME/.cache/solvenne/pipeline-cache.bin when HOME is absolute, else empty
// (the cache then lives in memory only).
std::filesystem::path pipelineCacheFile(const char* xdgCacheHome, const char* home);

// The name of a present-mode request as the switch spells it ("fifo-relaxed").
const char* presentModeName(PresentModeRequest mode);

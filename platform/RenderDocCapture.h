#pragma once

#include <cstdint>
#include <string>

// Frame captures through RenderDoc's in-application interface. The capture layer comes into the
// process through the Vulkan loader when ENABLE_VULKAN_RENDERDOC_CAPTURE=1 is set, so the
// interface is looked for once the Vulkan instance exists. Developer switches:
//   SOLVENNE_RENDERDOC_FRAME  a frame number (a frame is one presented image, counted from 1) to
//                             capture without pressing F11;
//   SOLVENNE_RENDERDOC_DIR    where captures go (default: captures/ under the working directory).
struct RenderDocSettings {
  // Beyond this a run would take days; larger numbers are typing errors.
  static constexpr uint32_t kMaxFrame = 9999999u;

  uint32_t frame = 0; // 0: no frame is captured by the switch
  std::string directory = "captures";
};

// Parses the two switches (null: not set). Throws std::runtime_error with a message that names
// the switch and the value on anything malformed.
RenderDocSettings parseRenderDocSettings(const char* frame, const char* directory);

class RenderDocCapture {
public:
  explicit RenderDocCapture(RenderDocSettings settings = {});

  // Looks for the interface of a loaded capture layer. When there is one, its capture key becomes
  // F11 (F12 is the program's own), captures go to the directory, created if need be (throws
  // std::runtime_error when it cannot be), and one line says so. When there is none, a frame
  // switch gets one warning; otherwise nothing happens.
  void attach();
  bool attached() const { return api != nullptr; }

  // Around each pass of the frame loop: `frame` is the number of the frame about to be drawn,
  // `presented` the number of frames presented after it. The switch's frame is captured from
  // before it is drawn until it has been presented, and the capture's path is printed.
  void beforeFrame(uint32_t frame);
  void afterFrame(uint32_t presented);

  // The file prefix handed to the layer: <directory>/solvenne.
  std::string pathTemplate() const;

private:
  RenderDocSettings settings;
  void* api = nullptr; // RENDERDOC_API_1_4_0 of the loaded layer
  bool capturing = false;
};

#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Developer switches for frames that repeat exactly:
//   SOLVENNE_CAPTURE_FRAMES  comma-separated frame numbers and ranges such as 30-40 (a frame is
//                            one presented image, counted from 1) to save as frame-NNNNNN.png;
//                            while it is set the frame clock advances exactly 1/30 s per frame
//                            and the particle seed is fixed, and the program ends after the last
//                            listed frame;
//   SOLVENNE_CAPTURE_DIR     where the pictures go (default: the working directory);
//   SOLVENNE_CAPTURE_KEYS    frame:key pairs (keys F1 to F7) pressed at the start of a frame;
//   SOLVENNE_CAPTURE_FAST_FORWARD=1  frames that are not captured are not drawn: only the camera,
//                            the lights and the particle simulation advance through them, so the
//                            captured frames are those of a run that draws every frame;
//   SOLVENNE_CAPTURE_FORMAT  png (the default) or raw: each captured frame is written to
//                            standard output as width x height x 4 bytes of RGBA, rows from the
//                            top, for an encoder to read; the console lines go to standard error.
struct CaptureKey {
  uint32_t frame = 0;
  int key = 0; // GLFW key code
};

// Frames first to last, both included.
struct FrameRange {
  uint32_t first = 0;
  uint32_t last = 0;
  bool operator==(const FrameRange&) const = default;
};

enum class CaptureFormat { Png, Raw };

struct CaptureSettings {
  static constexpr float kFrameTime = 1.0f / 30.0f;
  static constexpr uint32_t kParticleSeed = 20261215u;
  // Beyond this a capture run would take days; larger numbers are typing errors.
  static constexpr uint32_t kMaxFrame = 9999999u;

  // Ascending and merged: each range starts at least two frames after the previous one ended, so
  // a range up to kMaxFrame is one entry.
  std::vector<FrameRange> ranges;
  std::string directory = ".";
  std::vector<CaptureKey> keys; // ascending by frame; same-frame keys in the order given
  bool fastForward = false;
  CaptureFormat format = CaptureFormat::Png;
  // With the raw format: the descriptor the frames are written to (the program's standard output
  // as it started; set by the entry point, which sends the console to standard error).
  int rawOutput = -1;

  bool active() const { return !ranges.empty(); }
  bool captures(uint32_t frame) const;
  // Whether the frame is only simulated, not drawn (fast-forward, before the last capture).
  bool skipsDrawing(uint32_t frame) const { return fastForward && !captures(frame); }
  uint32_t lastFrame() const { return ranges.empty() ? 0 : ranges.back().last; }
  // The file a captured frame is saved as: directory/frame-NNNNNN.png.
  std::string pathFor(uint32_t frame) const;
};

// Parses the switches (null: not set). Throws std::runtime_error with a message that names the
// switch and the value on anything malformed.
CaptureSettings parseCaptureSettings(const char* frames, const char* directory, const char* keys,
                                     const char* fastForward = nullptr,
                                     const char* format = nullptr);

#pragma once

#include <chrono>
#include <cstdint>

// The frame loop's count of the frames handed on, from 1 (with a capture's fast-forward also
// those only simulated), and when the last one was: the capture keys, the capture clock, the
// frame log, the read-back and the stop conditions all ask it.
class FrameClock {
public:
  // Frames handed on so far; the frame being drawn is this plus one.
  uint32_t framesPresented() const { return presented; }
  // When the last frame was handed on (to presentation, or where nothing presents, submitted).
  std::chrono::steady_clock::time_point lastPresentTime() const { return presentTime; }

  // A frame was handed on, or only simulated.
  void frameHandedOn() {
    presentTime = std::chrono::steady_clock::now();
    ++presented;
  }

private:
  uint32_t presented = 0;
  std::chrono::steady_clock::time_point presentTime{};
};

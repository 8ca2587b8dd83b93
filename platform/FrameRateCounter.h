#pragma once

#include <cstdint>
#include <optional>

// Frame-rate accounting of the main loop: counts iterations and reports once per elapsed second.
// The count starts at 1, so the first report is one more than the frames drawn; only whole
// seconds are removed from the elapsed time, the fraction carries over.
class FrameRateCounter {
public:
  // Counts one iteration of deltaTime seconds; returns the figure to print when a line is due.
  std::optional<int32_t> frame(float deltaTime);
  // Counts one iteration without reporting (the iteration that ends the loop).
  void countOnly(float deltaTime);

  int32_t frameCount = 1;
  double elapsed = 0.0;
};

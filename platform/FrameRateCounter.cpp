/*
 * Adds up frame times until they reach a second, then hands out the count.
 */
#include "platform/FrameRateCounter.h"

#include <cmath>

void FrameRateCounter::countOnly(float deltaTime) {
  frameCount += 1;
  elapsed += static_cast<double>(deltaTime);
}

std::optional<int32_t> FrameRateCounter::frame(float deltaTime) {
  countOnly(deltaTime);
  if (elapsed < 1.0) {
    return std::nullopt;
  }
  const int32_t figure = frameCount;
  frameCount = 0;
  // After a 2.3 second stall, 0.3 stays.
  elapsed -= std::floor(elapsed);
  return figure;
}

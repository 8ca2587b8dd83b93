#include "platform/ResolutionController.h"

#include <algorithm>
#include <cmath>
#include <vector>

ResolutionController::ResolutionController(double targetSeconds, float minScale, float maxScale)
    : targetSeconds_(targetSeconds), minScale_(std::min(minScale, maxScale)), maxScale_(maxScale),
      scale_(maxScale) {}

double ResolutionController::typicalFrameSeconds() const {
  static_assert(kSettleFrames >= 3, "one frame is dropped at each end and one must remain");
  std::vector<double> sorted(history_.begin(),
                             history_.begin() + static_cast<std::ptrdiff_t>(count_));
  std::sort(sorted.begin(), sorted.end());
  // Dropping at least one at each end keeps a single stall out even of a short history; the
  // mean of what is left varies less than the median alone.
  const std::size_t drop = std::max<std::size_t>(1, count_ / 4);
  double sum = 0.0;
  for (std::size_t i = drop; i < count_ - drop; ++i) {
    sum += sorted[i];
  }
  return sum / static_cast<double>(count_ - 2 * drop);
}

float ResolutionController::frame(double frameSeconds) {
  if (!std::isfinite(frameSeconds) || frameSeconds <= 0.0) {
    return scale_;
  }
  if (!std::isfinite(targetSeconds_) || targetSeconds_ <= 0.0) {
    return scale_;
  }
  if (skip_ > 0) {
    --skip_;
    return scale_;
  }
  history_[next_] = frameSeconds;
  next_ = (next_ + 1) % kHistory;
  count_ = std::min(count_ + 1, kHistory);
  if (count_ < kSettleFrames) {
    return scale_;
  }

  const double measured = typicalFrameSeconds();
  const double error = std::abs(measured / targetSeconds_ - 1.0);
  if (error <= kDeadBand) {
    return scale_;
  }
  const bool close = error <= kFarOff;
  if (close && count_ < kHistory) {
    return scale_;
  }
  // Only the scaled part of the frame shrinks with the area, so with a fixed part this estimate
  // falls short of the target rather than past it.
  const float estimate = scale_ * static_cast<float>(std::sqrt(targetSeconds_ / measured));
  const float wanted = close ? scale_ + 0.5f * (estimate - scale_) : estimate;
  const float step = close ? kMaxStep : kMaxFarStep;
  const float stepped = std::clamp(wanted, scale_ - step, scale_ + step);
  const float next = std::clamp(stepped, minScale_, maxScale_);
  if (next == scale_) {
    // Pinned at a limit: nothing changed, so the history still describes the current scale.
    return scale_;
  }
  scale_ = next;
  count_ = 0;
  next_ = 0;
  skip_ = kInFlightFrames;
  return scale_;
}

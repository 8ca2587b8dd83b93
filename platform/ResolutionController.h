#pragma once

#include <array>
#include <cstddef>

// Steers the render scale (the fraction of the window's width and height the 3D scene is drawn
// at) so the frame time holds a target. The pixel cost grows about as the square of the scale,
// so the scale that would hold the target is estimated as s * sqrt(target / measured); the scale
// moves towards it by at most a small step per frame and stays within [minScale, maxScale].
//
// What it judges is a robust average of the last few frame times (the mean of their middle half,
// the fastest and slowest always left out), so one slow frame (a stall, a pipeline compile) does
// not move it. Within a dead band around the target it leaves the scale alone. After a change,
// the frame times of the frames still in flight belong to the old scale; they are dropped, and
// the next judgement waits for frames drawn at the new scale. Without that wait it would keep
// correcting for frames it had already corrected, overshoot and swing back and forth.
//
// Far from the target a few frames are enough to see it and the whole estimated change is
// taken. Close to it the difference is of the order of the frame-to-frame noise, so it waits for
// a full history and takes half the estimated change: a judgement misled by noise then lands
// inside the dead band rather than across it, where the next noisy judgement would send it back.
class ResolutionController {
public:
  // Frame times kept.
  static constexpr std::size_t kHistory = 8;
  // Frames after a change whose times still belong to the old scale (frames in flight).
  static constexpr int kInFlightFrames = 2;
  // Frame times drawn at a new scale needed before it is judged again.
  static constexpr std::size_t kSettleFrames = 3;
  // Relative distance from the target within which the scale is left alone.
  static constexpr double kDeadBand = 0.10;
  // Relative distance from the target beyond which kSettleFrames frames are enough to act on.
  static constexpr double kFarOff = 0.20;
  // Largest change of scale in one frame near the target, so one misjudgement costs little and
  // the change is hard to see; and far from it (beyond kFarOff), so a slow machine, whose frames
  // are few, reaches its scale within seconds.
  static constexpr float kMaxStep = 0.05f;
  static constexpr float kMaxFarStep = 0.15f;

  // targetSeconds: the frame time to hold (1/N); the scale stays within [minScale, maxScale] and
  // starts at maxScale. A minScale above maxScale is lowered to it; with a target that is not
  // finite and positive the scale stays at maxScale.
  ResolutionController(double targetSeconds, float minScale, float maxScale);

  // Called once per presented frame with that frame's time in seconds; returns the scale for the
  // next frame. Times that are not finite and positive are ignored.
  float frame(double frameSeconds);

  float scale() const { return scale_; }
  float minScale() const { return minScale_; }
  float maxScale() const { return maxScale_; }
  double targetSeconds() const { return targetSeconds_; }

private:
  double typicalFrameSeconds() const;

  double targetSeconds_;
  float minScale_;
  float maxScale_;
  float scale_;
  // Ring of the last frame times drawn at the current scale.
  std::array<double, kHistory> history_{};
  std::size_t count_ = 0;
  std::size_t next_ = 0;
  // Frame times still to drop after the last change.
  int skip_ = 0;
};

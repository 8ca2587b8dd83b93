#include "platform/ResolutionController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kTarget = 1.0 / 60.0;
constexpr float kMin = 0.25f;
constexpr float kMax = 1.0f;

// A scene whose frame time is a fixed part plus a part that grows with the drawn area, measured
// with noise, and reported two frames after the frame is recorded (as with two frames in flight).
struct SimulatedScene {
  double fixedSeconds;
  double areaSeconds; // frame time of the scaled part at scale 1
  double noise;       // relative, uniform in [-noise, +noise]
  std::mt19937 random{12345};
  std::deque<float> inFlight{};

  double idealSeconds(float scale) const { return fixedSeconds + areaSeconds * scale * scale; }

  // Records a frame at `scale`; returns the frame time that becomes known now.
  double present(float scale) {
    inFlight.push_back(scale);
    const float drawn = inFlight.front();
    if (inFlight.size() > 2) {
      inFlight.pop_front();
    }
    std::uniform_real_distribution<double> spread(-noise, noise);
    return idealSeconds(drawn) * (1.0 + spread(random));
  }
};

struct Trace {
  std::vector<float> scales;        // scale after each frame
  std::vector<double> frameSeconds; // time reported for each frame
};

Trace runScene(ResolutionController& controller, SimulatedScene& scene, int frames) {
  Trace run;
  for (int i = 0; i < frames; ++i) {
    const double seconds = scene.present(controller.scale());
    run.frameSeconds.push_back(seconds);
    run.scales.push_back(controller.frame(seconds));
  }
  return run;
}

double medianOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int directionChanges(const std::vector<float>& scales) {
  int changes = 0;
  int lastDirection = 0;
  for (std::size_t i = 1; i < scales.size(); ++i) {
    const int direction = (scales[i] > scales[i - 1]) - (scales[i] < scales[i - 1]);
    if (direction != 0) {
      changes += lastDirection != 0 && direction != lastDirection ? 1 : 0;
      lastDirection = direction;
    }
  }
  return changes;
}

} // namespace

// Scenes that are steadily too slow or too fast end at a limit, in bounded steps and never outside
// the limits.
TEST(ResolutionController, SteadySceneDrivesTheScaleToTheRightEnd) {
  struct Case {
    const char* label;
    double fixedSeconds;
    double areaSeconds;
    bool heldDownFirst; // start from the floor, where an earlier heavy scene left it
    float expected;
  };
  const Case cases[] = {
      // Even the floor is too slow: the scale sinks to the floor and stays there.
      {"too slow at any scale", 0.015, 0.100, false, kMin},
      // Held down by an earlier slow scene, a cheap scene lets it climb back to the ceiling.
      {"fast after slow", 0.002, 0.005, true, kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResolutionController controller(kTarget, kMin, kMax);
    if (c.heldDownFirst) {
      SimulatedScene heavy{0.015, 0.100, 0.0};
      runScene(controller, heavy, 400);
      ASSERT_FLOAT_EQ(controller.scale(), kMin);
    }
    SimulatedScene scene{c.fixedSeconds, c.areaSeconds, 0.10};
    float previous = controller.scale();
    const Trace run = runScene(controller, scene, 400);
    for (std::size_t i = 0; i < run.scales.size(); ++i) {
      const float s = run.scales[i];
      ASSERT_GE(s, kMin);
      ASSERT_LE(s, kMax);
      ASSERT_LE(std::abs(s - previous), ResolutionController::kMaxFarStep + 1e-6f) << "frame " << i;
      previous = s;
    }
    EXPECT_FLOAT_EQ(controller.scale(), c.expected);
  }
}

// A scene that can hold the target somewhere inside the range settles near it and then stays:
// noise of +-10% on each frame neither hunts back and forth nor drifts off.
TEST(ResolutionController, SettlesOnANoisySceneWithoutOscillating) {
  struct Case {
    const char* label;
    double fixedSeconds;
    double areaSeconds;
  };
  const Case cases[] = {
      {"mostly scaled work", 0.002, 0.040},
      {"large fixed part", 0.010, 0.020},
      {"just under the ceiling", 0.004, 0.016},
      {"no fixed part", 0.0, 0.030},
  };
  for (const Case& c : cases) {
    for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
      SCOPED_TRACE(std::string(c.label) + ", seed " + std::to_string(seed));
      ResolutionController controller(kTarget, kMin, kMax);
      SimulatedScene scene{c.fixedSeconds, c.areaSeconds, 0.10};
      scene.random.seed(seed);
      runScene(controller, scene, 300);
      const Trace settled = runScene(controller, scene, 300);

      const double steady = medianOf(settled.frameSeconds);
      EXPECT_NEAR(steady / kTarget, 1.0, 0.15);
      EXPECT_LE(directionChanges(settled.scales), 2);
      const auto [lowest, highest] =
          std::minmax_element(settled.scales.begin(), settled.scales.end());
      EXPECT_LE(*highest - *lowest, 0.1f) << "wandered while settled";
      // Without noise, the settled scale's frame time is inside the dead band.
      EXPECT_NEAR(scene.idealSeconds(controller.scale()) / kTarget, 1.0,
                  ResolutionController::kDeadBand + 0.03);
    }
  }
}

// A steady frame time inside the dead band leaves the scale alone; one outside it moves the scale
// the right way. (The scene's cost does not follow the scale here: only the direction counts.)
TEST(ResolutionController, DeadBandAroundTheTarget) {
  struct Case {
    double relativeTime;
    int direction; // -1 down, 0 unchanged, +1 up
  };
  const Case cases[] = {
      {1.0, 0}, {1.09, 0}, {0.91, 0}, {1.12, -1}, {0.88, +1}, {1.5, -1}, {0.6, +1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relativeTime);
    const float start = 0.5f;
    ResolutionController controller(kTarget, kMin, kMax);
    // Bring it to the middle of its range first, so it has room both ways.
    while (controller.scale() > start) {
      controller.frame(kTarget * 4);
    }
    for (int i = 0; i < 20; ++i) {
      controller.frame(kTarget);
    }
    const float held = controller.scale();
    ASSERT_NEAR(held, start, ResolutionController::kMaxFarStep);

    // A frame time that stays put moves the scale one way only, however long it lasts.
    float previous = held;
    for (int i = 0; i < 60; ++i) {
      const float s = controller.frame(kTarget * c.relativeTime);
      const int direction = (s > previous) - (s < previous);
      ASSERT_TRUE(direction == 0 || direction == c.direction) << "frame " << i;
      previous = s;
    }
    EXPECT_EQ((previous > held) - (previous < held), c.direction);
  }
}

// After a change the frames in flight still show the old scale and are not judged. A frame time
// far off is then acted on after a few frames at the new scale; one close to the target, where
// noise could mislead a short history, only after a full history.
TEST(ResolutionController, WaitsForFramesDrawnAtTheNewScale) {
  constexpr int inFlight = ResolutionController::kInFlightFrames;
  struct Case {
    double relativeTime;
    int framesUntilJudged;
  };
  const Case cases[] = {
      {1.5, inFlight + static_cast<int>(ResolutionController::kSettleFrames)},
      {0.5, inFlight + static_cast<int>(ResolutionController::kSettleFrames)},
      {1.15, inFlight + static_cast<int>(ResolutionController::kHistory)},
      {0.85, inFlight + static_cast<int>(ResolutionController::kHistory)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.relativeTime);
    ResolutionController controller(kTarget, kMin, kMax);
    while (controller.scale() == kMax) {
      controller.frame(2 * kTarget);
    }
    const float changed = controller.scale();
    int frames = 1;
    while (frames < 50 && controller.frame(kTarget * c.relativeTime) == changed) {
      ++frames;
    }
    EXPECT_EQ(frames, c.framesUntilJudged);
  }
}

TEST(ResolutionController, OneSlowFrameDoesNotMoveIt) {
  ResolutionController controller(kTarget, kMin, kMax);
  for (int i = 0; i < 20; ++i) {
    controller.frame(kTarget);
  }
  EXPECT_FLOAT_EQ(controller.frame(10 * kTarget), kMax);
  for (int i = 0; i < 20; ++i) {
    EXPECT_FLOAT_EQ(controller.frame(kTarget), kMax);
  }
  // Nor does one stall followed by a few frames at the target, with a short history.
  ResolutionController fresh(kTarget, kMin, kMax);
  fresh.frame(1.0);
  for (int i = 0; i < 20; ++i) {
    EXPECT_FLOAT_EQ(fresh.frame(kTarget), kMax);
  }
}

TEST(ResolutionController, IgnoresNonsenseFrameTimes) {
  const double bad[] = {0.0, -kTarget, -std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::infinity(),
                        std::numeric_limits<double>::quiet_NaN()};
  // Interleaved with steady frames at the target, nonsense times neither move the scale nor
  // count as frames: a slow scene then takes as many frames to react as without them.
  ResolutionController controller(kTarget, kMin, kMax);
  ResolutionController reference(kTarget, kMin, kMax);
  for (int i = 0; i < 60; ++i) {
    for (const double b : bad) {
      EXPECT_FLOAT_EQ(controller.frame(b), controller.scale());
    }
    const double seconds = i < 20 ? kTarget : 2 * kTarget;
    EXPECT_FLOAT_EQ(controller.frame(seconds), reference.frame(seconds)) << "frame " << i;
  }
  EXPECT_LT(controller.scale(), kMax);
}

TEST(ResolutionController, InvertedLimitsAndBadTargetsStayPut) {
  // Limits the wrong way round pin the scale at the ceiling, whichever way the frame time asks.
  for (const double seconds : {0.1, 0.001}) {
    ResolutionController inverted(kTarget, 0.9f, 0.5f);
    EXPECT_FLOAT_EQ(inverted.minScale(), 0.5f);
    for (int i = 0; i < 100; ++i) {
      EXPECT_FLOAT_EQ(inverted.frame(seconds), 0.5f);
    }
  }
  for (const double target : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    ResolutionController controller(target, kMin, kMax);
    for (int i = 0; i < 50; ++i) {
      controller.frame(0.1);
    }
    EXPECT_FLOAT_EQ(controller.scale(), kMax);
  }
}

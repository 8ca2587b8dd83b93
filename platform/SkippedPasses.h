#pragma once

// Developer switch SOLVENNE_SKIP_PASSES: a comma-separated list of passes the renderer leaves out
// of every frame (compute, shadow, sky, objects, terrain, particles). Frame-cost measurements use
// it where timestamps cannot tell which pass spent the time (see GpuTimer.h).
struct SkippedPasses {
  bool compute = false;
  bool shadow = false;
  bool sky = false;
  bool objects = false;
  bool terrain = false;
  bool particles = false;
};

// Null: nothing is skipped. Throws std::runtime_error naming the switch on an unknown pass.
SkippedPasses parseSkippedPasses(const char* list);

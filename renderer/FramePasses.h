#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The passes a frame records, in the order it records them, written once: the recording takes
// each pass's label and timing mark from here, and the GPU timer the marks that bound it.
enum class FramePass : uint32_t { Compute, Shadow, Objects, Terrain, Sky, Particles };

// The command buffer a pass is recorded into; each starts with a timing mark of its own.
enum class FrameCommands : uint32_t { Compute, Graphics };

struct FramePassInfo {
  FramePass pass;
  FrameCommands commands;
  // The debug label around the pass's commands.
  const char* label;
  // Its name in the GPU timing report and the frame log's columns.
  const char* timingName;
};

// The main pass draws the objects, the terrain, the sky and the particles in that order; the
// particles' figure runs to the end of the main pass (the upscale and the overlay).
inline constexpr std::array<FramePassInfo, 6> kFramePasses = {{
    {FramePass::Compute, FrameCommands::Compute, "particle simulation", "compute"},
    {FramePass::Shadow, FrameCommands::Graphics, "shadow pass", "shadow"},
    {FramePass::Objects, FrameCommands::Graphics, "objects", "objects"},
    {FramePass::Terrain, FrameCommands::Graphics, "terrain", "terrain"},
    {FramePass::Sky, FrameCommands::Graphics, "sky", "sky"},
    {FramePass::Particles, FrameCommands::Graphics, "particles", "particles"},
}};
inline constexpr size_t kFramePassCount = kFramePasses.size();

// The order of the timing report's columns (the frame log's too): each pass once.
inline constexpr std::array<FramePass, kFramePassCount> kTimingReportOrder = {
    FramePass::Compute, FramePass::Shadow,  FramePass::Sky,
    FramePass::Objects, FramePass::Terrain, FramePass::Particles};

constexpr const FramePassInfo& framePass(FramePass pass) {
  return kFramePasses[static_cast<size_t>(pass)];
}

// The timestamp marks: each command buffer's start, then the end of each of its passes, in
// recording order. A pass runs from the mark before its end mark to its end mark.
constexpr uint32_t endMark(FramePass pass) {
  uint32_t mark = 0;
  for (size_t i = 0; i < kFramePassCount; ++i) {
    if (i == 0 || kFramePasses[i].commands != kFramePasses[i - 1].commands) {
      ++mark; // the command buffer's start
    }
    if (kFramePasses[i].pass == pass) {
      return mark;
    }
    ++mark;
  }
  return mark;
}
constexpr uint32_t startMark(FramePass pass) {
  return endMark(pass) - 1;
}
// The first and the number of the marks of a command buffer.
constexpr uint32_t firstMark(FrameCommands commands) {
  for (const FramePassInfo& info : kFramePasses) {
    if (info.commands == commands) {
      return startMark(info.pass);
    }
  }
  return 0;
}
constexpr uint32_t markCount(FrameCommands commands) {
  uint32_t count = 1;
  for (const FramePassInfo& info : kFramePasses) {
    count += info.commands == commands ? 1 : 0;
  }
  return count;
}
inline constexpr uint32_t kTimingMarkCount =
    markCount(FrameCommands::Compute) + markCount(FrameCommands::Graphics);

namespace frame_passes_checks {
constexpr bool eachPassOnce() {
  for (size_t i = 0; i < kFramePassCount; ++i) {
    if (kFramePasses[i].pass != static_cast<FramePass>(i)) {
      return false;
    }
    uint32_t reported = 0;
    for (FramePass pass : kTimingReportOrder) {
      reported += pass == kFramePasses[i].pass ? 1 : 0;
    }
    if (reported != 1) {
      return false;
    }
  }
  return true;
}
constexpr bool commandBuffersRecordedWhole() {
  uint32_t changes = 0;
  for (size_t i = 1; i < kFramePassCount; ++i) {
    changes += kFramePasses[i].commands != kFramePasses[i - 1].commands ? 1 : 0;
  }
  return changes <= 1;
}
} // namespace frame_passes_checks
static_assert(frame_passes_checks::eachPassOnce(),
              "every pass is listed once, in the enum's order, and reported once");
static_assert(frame_passes_checks::commandBuffersRecordedWhole(),
              "the passes of one command buffer follow each other");
static_assert(endMark(kFramePasses.back().pass) + 1 == kTimingMarkCount);

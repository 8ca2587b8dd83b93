#pragma once

#include "renderer/FramePasses.h"

#include <vulkan/vulkan.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

class DeviceContext;

// Developer switch SOLVENNE_GPU_TIMING=1: timestamp queries around each pass of kFramePasses,
// printed on standard error once per second as average milliseconds per frame. A frame that does
// not draw the shadow map (it is drawn only when it changes) has a shadow figure of 0.
//
// On a software rasteriser (llvmpipe) draws are only binned when recorded and rasterised when
// a later command forces a flush; a timestamp is such a command. The cost of a pass then shows
// up in the interval of the stamp that flushed it, typically the next one (the clear lands in
// "objects"), and the sum of the intervals is the only exact figure. Attribute a pass on
// such a driver by switching it off (F2, F3, F4) or by replacing its shader with a trivial one
// and comparing the sums.
class GpuTimer {
public:
  // Whether the queue family writes timestamps (a device may leave them out).
  static bool supported(const DeviceContext& context, uint32_t queueFamily);

  // wanted: the switch is set. Without timestamps on the graphics queue the timer stays off with
  // a warning; an off timer records and collects nothing.
  void init(DeviceContext& context, uint32_t slots, bool wanted);
  bool on() const { return context != nullptr; }
  void destroy();
  void nameObjects() const;

  // Recorded at the start of the slot's compute or graphics command buffer: its marks reset and
  // its first one written.
  void begin(VkCommandBuffer commandBuffer, uint32_t slot, FrameCommands commands);
  // Recorded after the pass's commands.
  void passEnded(VkCommandBuffer commandBuffer, uint32_t slot, FramePass pass);
  // The pass was not recorded in the slot's frame: its figure is 0.
  void passLeftOut(uint32_t slot, FramePass pass);
  // Called once the slot's fences have signalled: collects the slot's last frame.
  void collect(uint32_t slot);

  static constexpr uint32_t kPasses = kFramePassCount;
  // The passes' names in the order of the report (kTimingReportOrder).
  static const std::array<const char*, kPasses> kPassNames;
  // The figures of the last report (milliseconds per frame, in the order of kPassNames); false
  // until the first report.
  bool hasAverages() const { return reported; }
  const std::array<double, kPasses>& averages() const { return lastAverages; }
  // The figures of the last frame collected (milliseconds, in the order of kPassNames); false
  // until the first. With two frames in flight that frame is at most two frames old.
  bool hasLastFrame() const { return collected; }
  const std::array<double, kPasses>& lastFrame() const { return lastFrameFigures; }

private:
  void mark(VkCommandBuffer commandBuffer, uint32_t slot, uint32_t mark);

  DeviceContext* context = nullptr;
  VkQueryPool pool = VK_NULL_HANDLE;
  double period = 1.0;
  std::array<bool, 4> pending{};
  // Per slot: the passes the frame left out, one bit each.
  std::array<uint32_t, 4> leftOut{};
  std::array<double, kPasses> totals{};
  uint32_t frames = 0;
  std::array<double, kPasses> lastAverages{};
  bool reported = false;
  std::array<double, kPasses> lastFrameFigures{};
  bool collected = false;
  std::chrono::steady_clock::time_point lastReport{};
};

#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <string>

class DeviceContext;

// Developer switch SOLVENNE_GPU_TIMING=1: timestamp queries around each pass, printed on
// standard error once per second as average milliseconds per frame. The main pass draws the
// objects, the terrain, the sky and the particles in that order; a frame that does not draw the
// shadow map (it is drawn only when it changes) has a shadow figure of 0.
//
// On a software rasteriser (llvmpipe) draws are only binned when recorded and rasterised when
// a later command forces a flush; a timestamp is such a command. The cost of a pass then shows
// up in the interval of the stamp that flushed it, typically the next one (the clear lands in
// "objects"), and the sum of the intervals is the only exact figure. Attribute a pass on
// such a driver by switching it off (F2, F3, F4) or by replacing its shader with a trivial one
// and comparing the sums.
class GpuTimer {
public:
  enum Mark : uint32_t {
    ComputeStart,
    ComputeEnd,
    GraphicsStart,
    ShadowEnd,
    ObjectsEnd,
    TerrainEnd,
    SkyEnd,
    ParticlesEnd,
    MarkCount
  };

  // Whether the queue family writes timestamps (a device may leave them out).
  static bool supported(const DeviceContext& context, uint32_t queueFamily);

  void init(DeviceContext& context, uint32_t slots);
  void destroy();
  void nameObjects() const;

  // Recorded at the start of the compute and the graphics command buffer of a slot.
  void resetCompute(VkCommandBuffer commandBuffer, uint32_t slot);
  void resetGraphics(VkCommandBuffer commandBuffer, uint32_t slot);
  void mark(VkCommandBuffer commandBuffer, uint32_t slot, Mark mark);
  // The pass that ends at the mark was not recorded in the slot's frame: its figure is 0.
  void passLeftOut(uint32_t slot, Mark end);
  // Called once the slot's fences have signalled: collects the slot's last frame.
  void collect(uint32_t slot);

  static constexpr uint32_t kPasses = 6;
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
  DeviceContext* context = nullptr;
  VkQueryPool pool = VK_NULL_HANDLE;
  double period = 1.0;
  std::array<bool, 4> pending{};
  // Per slot: the marks whose pass the frame left out, one bit each.
  std::array<uint32_t, 4> leftOut{};
  std::array<double, kPasses> totals{};
  uint32_t frames = 0;
  std::array<double, kPasses> lastAverages{};
  bool reported = false;
  std::array<double, kPasses> lastFrameFigures{};
  bool collected = false;
  std::chrono::steady_clock::time_point lastReport{};
};

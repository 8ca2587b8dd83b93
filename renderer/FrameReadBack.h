#pragma once

#include "platform/CaptureSettings.h"
#include "renderer/FrameCapture.h"
#include "renderer/FrameClock.h"
#include "vulkan/Constants.h"

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

class DeviceContext;
class Swapchain;

// What is copied back of the frames handed on: the images the capture switch or a screenshot (F12)
// asks for, each saved or written once its slot's fence has signalled. The frame numbers are the
// frame loop's clock.
class FrameReadBack {
public:
  FrameReadBack(DeviceContext& context, Swapchain& swapchain, const CaptureSettings& capture,
                const FrameClock& clock);
  FrameReadBack(const FrameReadBack&) = delete;
  FrameReadBack& operator=(const FrameReadBack&) = delete;

  // Once the swapchain exists. Throws when frames are to be captured in a format this cannot.
  void init();
  void destroy();

  // F12: the next presented image is saved under screenshots/.
  void requestScreenshot();
  // Whether the next frame is only simulated, not drawn (the capture switch's fast-forward).
  bool skipsDrawing() const { return capture.skipsDrawing(clock.framesPresented() + 1); }
  // After the frame's last pass: records the copy of the swapchain image it drew into the slot's
  // buffer, if the frame is one to copy back.
  void recordCopy(VkCommandBuffer commandBuffer, uint32_t slot, uint32_t imageIndex);
  // The frame of slot was handed to presentation, and the clock counted it: notes what it copied
  // back.
  void framePresented(uint32_t slot);
  // The frame was only simulated, and the clock counted it: with raw frames, every
  // kFastForwardReport frames a line "Fast-forwarded to frame N".
  void frameSimulated();
  static constexpr uint32_t kFastForwardReport = 30;
  // Both fences of slot have signalled: saves or writes what its frame copied back.
  void slotFinished(uint32_t slot);
  // At the end of a run, once the device is idle: saves or writes the frames still copied back
  // but not yet saved, in frame order.
  void finishAll();

private:
  // Whether the given frame copies its image back (capture switch or screenshot). The request is
  // made between frames, so it reads the same while a frame is recorded and once it is presented.
  bool readsBack(uint32_t frame) const { return capture.captures(frame) || screenshotRequested; }
  void saveScreenshot(uint32_t slot);

  DeviceContext& context;
  Swapchain& swapchain;
  const CaptureSettings& capture;
  const FrameClock& clock;
  FrameCapture frameCapture;
  bool screenshotRequested = false;
  // What each slot's last frame copied back and has not yet been saved or written: its frame
  // number (0: nothing), and whether for the capture switch or a screenshot.
  struct Pending {
    uint32_t frame = 0;
    bool capture = false;
    bool screenshot = false;
  };
  std::array<Pending, kFramesInFlight> pending{};
};

/*
 * Copies chosen swapchain images back and saves them as captures or screenshots. A frame passes
 * through three steps: recordCopy puts the copy into its command buffer, framePresented notes in
 * pending what the copy is for, and slotFinished writes it out once the slot's fences have
 * signalled. The slot index ties the steps together, so slotFinished has to run before the slot is
 * recorded again.
 */
#include "renderer/FrameReadBack.h"

#include "renderer/Screenshot.h"
#include "vulkan/Swapchain.h"

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <numeric>
#include <stdexcept>
#include <string>

FrameReadBack::FrameReadBack(DeviceContext& context, Swapchain& swapchain,
                             const CaptureSettings& capture, const FrameClock& clock)
    : context(context), swapchain(swapchain), capture(capture), clock(clock) {}

void FrameReadBack::init() {
  if (capture.active() && !FrameCapture::supportsFormat(swapchain.imageFormat)) {
    throw std::runtime_error("Frame capture does not support the swapchain format " +
                             std::to_string(static_cast<int>(swapchain.imageFormat)) + "!");
  }
  frameCapture.init(context, kFramesInFlight);
}

void FrameReadBack::destroy() {
  frameCapture.destroy();
}

void FrameReadBack::requestScreenshot() {
  if (!swapchain.imagesCopyable() || !FrameCapture::supportsFormat(swapchain.imageFormat)) {
    std::cerr << "Warning: no screenshot: the window's images cannot be copied from on this device."
              << std::endl;
    return;
  }
  screenshotRequested = true;
}

// The clock counts a frame once it is handed on, so the one being recorded is one ahead: at a
// count of 41 this asks about frame 42, and framePresented then asks about 42 too.
void FrameReadBack::recordCopy(VkCommandBuffer commandBuffer, uint32_t slot, uint32_t imageIndex) {
  if (readsBack(clock.framesPresented() + 1)) {
    frameCapture.record(commandBuffer, slot, swapchain.images[imageIndex], swapchain.extent,
                        swapchain.finalLayout());
  }
}

void FrameReadBack::frameSimulated() {
  // An encoder reading raw frames waits for the first one through the whole fast-forward, which
  // draws nothing: a line each second of frames tells it the renderer is still making progress.
  const uint32_t frame = clock.framesPresented();
  if (capture.format == CaptureFormat::Raw && frame % kFastForwardReport == 0) {
    std::cout << "Fast-forwarded to frame " << frame << std::endl;
  }
}

void FrameReadBack::framePresented(uint32_t slot) {
  const uint32_t frame = clock.framesPresented();
  if (readsBack(frame)) {
    pending[slot] = {frame, capture.captures(frame), screenshotRequested};
    // Cleared here and not in recordCopy: a frame whose presentation was out of date is not
    // reported by drawFrame, and its request then stands for the next frame.
    screenshotRequested = false;
  }
}

void FrameReadBack::slotFinished(uint32_t slot) {
  Pending& slotPending = pending[slot];
  if (slotPending.frame == 0) {
    return;
  }
  // The entry is emptied before anything is written, so the second wait on the slot in the same
  // frame (update, then drawFrame) finds frame 0 and returns.
  const Pending done = slotPending;
  slotPending = {};
  if (done.capture && capture.format == CaptureFormat::Raw) {
    frameCapture.writeRaw(slot, capture.rawOutput, swapchain.imageFormat);
    std::cout << "Captured frame " << done.frame << std::endl;
  } else if (done.capture) {
    const std::string path = capture.pathFor(done.frame);
    frameCapture.save(slot, path, swapchain.imageFormat);
    std::cout << "Captured " << path << std::endl;
  }
  // No else: a frame can be both captured and a screenshot, and is then written twice from one
  // copy.
  if (done.screenshot) {
    saveScreenshot(slot);
  }
}

void FrameReadBack::finishAll() {
  std::array<uint32_t, kFramesInFlight> slots{};
  std::iota(slots.begin(), slots.end(), 0u);
  // Slot order need not be frame order: with frame 7 in slot 0 and frame 6 in slot 1, slot 1 goes
  // first. Empty slots hold frame 0, sort to the front and are skipped.
  std::sort(slots.begin(), slots.end(),
            [this](uint32_t a, uint32_t b) { return pending[a].frame < pending[b].frame; });
  for (uint32_t slot : slots) {
    slotFinished(slot);
  }
}

void FrameReadBack::saveScreenshot(uint32_t slot) {
  // A screenshot that cannot be written is not worth ending the run for.
  try {
    const std::filesystem::path path = prepareScreenshot(kScreenshotDirectory);
    frameCapture.save(slot, path.string(), swapchain.imageFormat);
    std::cout << "Screenshot saved: " << path.string() << std::endl;
  } catch (const std::runtime_error& error) {
    std::cerr << "Warning: no screenshot: " << error.what() << std::endl;
  }
}

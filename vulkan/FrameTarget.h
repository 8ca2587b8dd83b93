#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>
#include <vector>

// The image a frame draws into, with the semaphore its graphics submission waits on before
// writing it and the one it signals once the frame is drawn; null where the target needs none.
struct TargetImage {
  uint32_t index = 0;
  VkSemaphore ready = VK_NULL_HANDLE;
  VkSemaphore drawn = VK_NULL_HANDLE;
};

// What became of a finished frame.
enum class Handover {
  Done,
  // Handed on, but the images no longer fit the window (it was resized): rebuild them before the
  // next frame.
  DoneThenRebuild,
  // Not handed on: the images no longer fit; rebuild them and draw the frame again.
  OutOfDate,
};

// Where the swapchain's images come from and where a finished frame goes: the window's
// swapchain, or images of the program's own. The swapchain chooses one at start-up and builds
// its targets, passes and framebuffers over its images; nothing else asks which one it has.
class FrameTarget {
public:
  FrameTarget() = default;
  FrameTarget(const FrameTarget&) = delete;
  FrameTarget& operator=(const FrameTarget&) = delete;
  virtual ~FrameTarget() = default;

  // Makes the images, usable as colour attachments and for extraUsage besides. Throws when they
  // cannot have that usage.
  virtual void create(VkImageUsageFlags extraUsage) = 0;
  // Destroys what create made; the caller has waited for the device to go idle.
  virtual void destroy() = 0;
  // Before a rebuild: waits while there is nothing to draw into (a minimised window) and reads
  // the size the next create takes. False when the run is to end instead (the window closed).
  virtual bool waitUntilDrawable() = 0;

  // The image the next frame draws into. imageAvailable is the frame slot's semaphore an
  // acquisition may signal; renderFinished holds one semaphore per image, which presentation may
  // wait on. Empty when the images are out of date (nothing was signalled).
  virtual std::optional<TargetImage> acquire(VkSemaphore imageAvailable,
                                             const std::vector<VkSemaphore>& renderFinished) = 0;
  // Hands the frame drawn into image on, after its graphics submission.
  virtual Handover present(const TargetImage& image) = 0;

  // The layout a finished frame leaves its image in.
  virtual VkImageLayout finalLayout() const = 0;
  virtual const std::vector<VkImage>& images() const = 0;
  virtual VkExtent2D extent() const = 0;
  virtual VkFormat format() const = 0;
  // Everything the images can be used for (copying from them may be among it).
  virtual VkImageUsageFlags usage() const = 0;
};

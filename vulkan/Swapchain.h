#pragma once

#include "platform/QualitySettings.h"
#include "platform/Settings.h"
#include "vulkan/FrameTarget.h"
#include "vulkan/ShadowMap.h"

#include <vulkan/vulkan.h>

#include <memory>
#include <optional>
#include <vector>

class DeviceContext;
class Window;

// The depth attachment of the main render pass.
class DepthBuffer {
public:
  explicit DepthBuffer(DeviceContext& context) : context(context) {}

  void create(VkSampleCountFlagBits samples, VkExtent2D extent);
  void destroy();

  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  VkImageView view = VK_NULL_HANDLE;
  DeviceContext& context;
};

// Everything whose size or format follows the images a frame ends in, plus the shadow-map target
// and the frame synchronisation objects, which live exactly as long as the render pass. Those
// images come from its frame target: the window's swapchain, or with ownImageSize images of the
// program's own of that size.
//
// With the full render scale the main pass draws into the swapchain image (through a
// multisampled target it resolves). With a smaller one (the quality settings), or a target frame
// rate, the main pass draws the 3D scene into a scene image of its own, sized for the highest
// scale, and a second pass, the upscale pass, scales it up into the swapchain image and draws the
// overlay on top at full size.
class Swapchain {
public:
  Swapchain(Window& window, DeviceContext& context, const QualitySettings& quality,
            PresentModeRequest presentMode = PresentModeRequest::Standard,
            std::optional<WindowSize> ownImageSize = std::nullopt);
  Swapchain(const Swapchain&) = delete;
  Swapchain& operator=(const Swapchain&) = delete;

  void init();
  // Rebuilds what follows the images a frame ends in, made anew for the target's current size;
  // returns without a change when the run is to end instead (the window closed while it had no
  // area).
  void recreate();
  // Rebuilds what the quality settings shape after they changed (render passes, the scene,
  // colour and depth targets, framebuffers and, for a new size, the shadow map); the images a
  // frame ends in and the synchronisation objects stay. The caller has waited for the device to
  // go idle.
  void rebuild();
  void cleanup(bool keepPersistent);

  // The image the frame of the given slot draws into, with what its graphics submission waits
  // on and signals; empty when the images are out of date (then recreate).
  std::optional<TargetImage> acquire(uint32_t slot);
  // Hands the drawn frame on to the target, after its graphics submission.
  Handover present(const TargetImage& image) { return imageSource->present(image); }
  // The layout a finished frame leaves its image in.
  VkImageLayout finalLayout() const { return imageSource->finalLayout(); }
  // Where the images come from; valid between init and the destructor.
  const FrameTarget& frameTarget() const { return *imageSource; }

  // True when the main pass resolves a multisampled target into the swapchain image.
  bool hasResolve() const { return msaaSamples != VK_SAMPLE_COUNT_1_BIT; }
  // True when the scene is drawn into the scene image and scaled up by the upscale pass.
  bool scaledScene() const { return sceneImage != VK_NULL_HANDLE; }
  // The framebuffer the main pass draws into for the given swapchain image.
  VkFramebuffer mainFramebuffer(uint32_t imageIndex) const {
    return scaledScene() ? sceneFramebuffer : framebuffers[imageIndex];
  }
  // The pass the overlay is drawn in, and its sample count: the upscale pass where there is
  // one, otherwise the main pass.
  VkRenderPass overlayRenderPass() const { return scaledScene() ? upscalePass : renderPass; }
  VkSampleCountFlagBits overlaySamples() const {
    return scaledScene() ? VK_SAMPLE_COUNT_1_BIT : msaaSamples;
  }
  // The largest extent the scene is drawn at: the render scale's share of the window (the whole
  // window without a scene image).
  VkExtent2D sceneExtent() const { return scaledScene() ? sceneImageExtent : extent; }
  // The extent the scene is drawn at for a render scale no higher than the settings' own.
  VkExtent2D sceneExtentAt(float scale) const;

  VkRenderPass renderPass = VK_NULL_HANDLE;
  std::vector<VkImage> images;
  std::vector<VkImageView> imageViews;
  std::vector<VkFramebuffer> framebuffers;
  VkImage colorImage = VK_NULL_HANDLE;
  VkDeviceMemory colorImageMemory = VK_NULL_HANDLE;
  VkImageView colorImageView = VK_NULL_HANDLE;
  VkFormat imageFormat = VK_FORMAT_UNDEFINED;
  VkExtent2D extent{};
  // The scene image with its framebuffer, and the upscale pass with one framebuffer per swapchain
  // image (in framebuffers); all null while the scene is drawn at full size.
  VkImage sceneImage = VK_NULL_HANDLE;
  VkDeviceMemory sceneImageMemory = VK_NULL_HANDLE;
  VkImageView sceneImageView = VK_NULL_HANDLE;
  VkExtent2D sceneImageExtent{};
  VkFramebuffer sceneFramebuffer = VK_NULL_HANDLE;
  VkRenderPass upscalePass = VK_NULL_HANDLE;

  std::vector<VkSemaphore> imageAvailableSemaphores;
  std::vector<VkSemaphore> renderFinishedSemaphores;
  std::vector<VkFence> inFlightFences;
  std::vector<VkSemaphore> computeFinishedSemaphores;
  std::vector<VkFence> computeInFlightFences;

  Window& window;
  DeviceContext& context;
  const QualitySettings& quality;
  ShadowMap shadowMap;
  DepthBuffer depthBuffer;
  VkSampleCountFlagBits msaaSamples = VK_SAMPLE_COUNT_1_BIT;
  // Usage added to the colour-attachment usage of the swapchain images, set before init (frame
  // capture adds the transfer source).
  VkImageUsageFlags extraImageUsage = 0;
  // Whether the images can be copied from (screenshots); most surfaces allow it, and it is then
  // always asked for.
  bool imagesCopyable() const {
    return (imageSource->usage() & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0;
  }

private:
  PresentModeRequest presentMode;
  std::optional<WindowSize> ownImageSize;
  std::unique_ptr<FrameTarget> imageSource;
  // A sample count the device does not offer is warned about once for each count asked for.
  uint32_t samplesWarned = 0;

  void createImageViews();
  void createColorResources();
  void createSceneImage();
  // The target's images with their views, the scene image and the multisampled and depth
  // targets.
  void createTargets();
  void createDrawTargets();
  void destroyDrawTargets();
  static VkSubpassDependency frameEndDependency();
  void createRenderPass();
  void createUpscalePass();
  void createFramebuffers();
  void createSyncObjects();
  // Names the swapchain's objects (again after a re-creation) and the shadow map's.
  void nameObjects() const;
  void destroySyncObjects();
  void resizeRenderFinishedSemaphores();
};

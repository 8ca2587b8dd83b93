#pragma once

#include "vulkan/ShadowMap.h"

#include <vulkan/vulkan.h>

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

// Everything whose size or format follows the window surface, plus the shadow-map target and
// the frame synchronisation objects, which live exactly as long as the render pass.
class Swapchain {
public:
  Swapchain(Window& window, DeviceContext& context);
  Swapchain(const Swapchain&) = delete;
  Swapchain& operator=(const Swapchain&) = delete;

  void init();
  void recreate();
  void cleanup(bool keepPersistent);

  // True when the main pass resolves a multisampled target into the swapchain image.
  bool hasResolve() const { return msaaSamples != VK_SAMPLE_COUNT_1_BIT; }

  VkSwapchainKHR handle = VK_NULL_HANDLE;
  VkRenderPass renderPass = VK_NULL_HANDLE;
  std::vector<VkImage> images;
  std::vector<VkImageView> imageViews;
  std::vector<VkFramebuffer> framebuffers;
  VkImage colorImage = VK_NULL_HANDLE;
  VkDeviceMemory colorImageMemory = VK_NULL_HANDLE;
  VkImageView colorImageView = VK_NULL_HANDLE;
  VkFormat imageFormat = VK_FORMAT_UNDEFINED;
  VkExtent2D extent{};

  std::vector<VkSemaphore> imageAvailableSemaphores;
  std::vector<VkSemaphore> renderFinishedSemaphores;
  std::vector<VkFence> inFlightFences;
  std::vector<VkSemaphore> computeFinishedSemaphores;
  std::vector<VkFence> computeInFlightFences;

  Window& window;
  DeviceContext& context;
  ShadowMap shadowMap;
  DepthBuffer depthBuffer;
  VkSampleCountFlagBits msaaSamples = VK_SAMPLE_COUNT_1_BIT;
  // Usage added to the colour-attachment usage of the swapchain images, set before init (frame
  // capture adds the transfer source).
  VkImageUsageFlags extraImageUsage = 0;
  // Whether the images can be copied from (screenshots); most surfaces allow it, and it is then
  // always asked for.
  bool imagesCopyable() const { return (imageUsage & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) != 0; }

private:
  VkImageUsageFlags imageUsage = 0;
  // A present mode the surface does not offer is warned about once, not at every re-creation.
  bool presentModeWarned = false;

  void createSwapchain();
  void createImageViews();
  void createColorResources();
  void createRenderPass();
  void createFramebuffers();
  void createSyncObjects();
  // Names the swapchain's objects (again after a re-creation) and the shadow map's.
  void nameObjects() const;
  void destroySyncObjects();
  void resizeRenderFinishedSemaphores();

  // Capabilities read at start-up; the extent and its limits are read again on re-creation,
  // so a window whose size changed gets a swapchain of its new size.
  VkSurfaceCapabilitiesKHR capabilities{};
};

#include "vulkan/Swapchain.h"

#include "platform/Settings.h"
#include "vulkan/CreateInfos.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/OwnImageTarget.h"
#include "vulkan/SwapchainChoices.h"
#include "vulkan/VulkanError.h"
#include "vulkan/WindowTarget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>

namespace {

VkImageView createView(VkDevice device, VkImage image, VkFormat format, VkImageAspectFlags aspect) {
  const VkImageViewCreateInfo info =
      makeImageViewInfo(image, VK_IMAGE_VIEW_TYPE_2D, format, aspect);
  VkImageView view = VK_NULL_HANDLE;
  vkCheck(vkCreateImageView(device, &info, nullptr, &view), "Failed to create texture image view!");
  return view;
}

} // namespace

void DepthBuffer::create(VkSampleCountFlagBits samples, VkExtent2D extent) {
  const VkFormat format = context.findDepthFormat();
  createImageWithMemory(
      context,
      makeImageInfo(format, extent, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 1, 1, samples),
      image, memory, "Failed to create image!");
  view = createView(context.device, image, format, VK_IMAGE_ASPECT_DEPTH_BIT);
  context.transitionImageLayout(image, format, VK_IMAGE_LAYOUT_UNDEFINED,
                                VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, 1, 1);
}

void DepthBuffer::destroy() {
  destroyHandle(context.device, view, vkDestroyImageView);
  destroyHandle(context.device, image, vkDestroyImage);
  destroyHandle(context.device, memory, vkFreeMemory);
}

Swapchain::Swapchain(Window& window, DeviceContext& context, const QualitySettings& quality,
                     PresentModeRequest presentMode, std::optional<WindowSize> ownImageSize)
    : window(window), context(context), quality(quality), shadowMap(&context, &quality),
      depthBuffer(context), presentMode(presentMode), ownImageSize(ownImageSize) {}

void Swapchain::init() {
  if (ownImageSize) {
    imageSource = std::make_unique<OwnImageTarget>(context, *ownImageSize, presentMode);
  } else {
    imageSource = std::make_unique<WindowTarget>(window, context, presentMode);
  }
  createTargets();
  createRenderPass();
  createUpscalePass();
  createFramebuffers();
  shadowMap.create();
  createSyncObjects();
  nameObjects();
}

void Swapchain::createTargets() {
  imageSource->create(extraImageUsage);
  images = imageSource->images();
  imageFormat = imageSource->format();
  extent = imageSource->extent();
  createImageViews();
  createDrawTargets();
}

void Swapchain::createDrawTargets() {
  createSceneImage();
  createColorResources();
  depthBuffer.create(msaaSamples, sceneExtent());
}

void Swapchain::rebuild() {
  // A quality preset changes neither the format, the image count nor the size of the images a
  // frame ends in: those stay (the target's images are remade only by recreate, which asks the
  // surface of a window), and only what the settings shape is made again.
  destroyDrawTargets();
  destroyHandle(context.device, renderPass, vkDestroyRenderPass);
  destroyHandle(context.device, upscalePass, vkDestroyRenderPass);
  if (shadowMap.extent.width != quality.shadowMapSize) {
    shadowMap.destroy();
    shadowMap.create();
  }
  createDrawTargets();
  createRenderPass();
  createUpscalePass();
  createFramebuffers();
  nameObjects();
}

VkExtent2D Swapchain::sceneExtentAt(float scale) const {
  if (!scaledScene()) {
    return extent;
  }
  auto side = [scale](uint32_t full, uint32_t most) {
    const auto scaled = static_cast<uint32_t>(std::lround(static_cast<double>(full) * scale));
    return std::clamp(scaled, 1u, most);
  };
  return {side(extent.width, sceneImageExtent.width), side(extent.height, sceneImageExtent.height)};
}

std::optional<TargetImage> Swapchain::acquire(uint32_t slot) {
  return imageSource->acquire(imageAvailableSemaphores[slot], renderFinishedSemaphores);
}

void Swapchain::nameObjects() const {
  context.nameObject(renderPass, "main render pass");
  for (size_t i = 0; i < images.size(); ++i) {
    const std::string index = std::to_string(i);
    context.nameObject(images[i], "swapchain image " + index);
    context.nameObject(imageViews[i], "swapchain image " + index + " view");
    context.nameObject(framebuffers[i], "main framebuffer " + index);
    context.nameObject(renderFinishedSemaphores[i], "render finished semaphore " + index);
  }
  if (scaledScene()) {
    context.nameObject(sceneImage, "scene image");
    context.nameObject(sceneImageMemory, "scene image memory");
    context.nameObject(sceneImageView, "scene image view");
    context.nameObject(sceneFramebuffer, "scene framebuffer");
    context.nameObject(upscalePass, "upscale render pass");
  }
  context.nameObject(colorImage, "multisampled colour target");
  context.nameObject(colorImageMemory, "multisampled colour target memory");
  context.nameObject(colorImageView, "multisampled colour target view");
  context.nameObject(depthBuffer.image, "depth buffer");
  context.nameObject(depthBuffer.memory, "depth buffer memory");
  context.nameObject(depthBuffer.view, "depth buffer view");
  for (size_t slot = 0; slot < imageAvailableSemaphores.size(); ++slot) {
    const std::string index = std::to_string(slot);
    context.nameObject(imageAvailableSemaphores[slot], "image available semaphore slot " + index);
    context.nameObject(computeFinishedSemaphores[slot], "compute finished semaphore slot " + index);
    context.nameObject(inFlightFences[slot], "graphics fence slot " + index);
    context.nameObject(computeInFlightFences[slot], "compute fence slot " + index);
  }
  context.nameObject(shadowMap.image, "shadow map");
  context.nameObject(shadowMap.memory, "shadow map memory");
  context.nameObject(shadowMap.imageView, "shadow map view");
  context.nameObject(shadowMap.sampler, "shadow map sampler");
  context.nameObject(shadowMap.renderPass, "shadow render pass");
  context.nameObject(shadowMap.framebuffer, "shadow framebuffer");
}

void Swapchain::createImageViews() {
  imageViews.resize(images.size());
  for (size_t i = 0; i < images.size(); ++i) {
    imageViews[i] = createView(context.device, images[i], imageFormat, VK_IMAGE_ASPECT_COLOR_BIT);
  }
}

void Swapchain::createSceneImage() {
  if (!quality.scaledScene()) {
    return;
  }
  auto side = [this](uint32_t full) {
    const auto scaled =
        static_cast<uint32_t>(std::ceil(static_cast<double>(full) * quality.renderScale));
    return std::clamp(scaled, 1u, full);
  };
  sceneImageExtent = {side(extent.width), side(extent.height)};
  createImageWithMemory(
      context,
      makeImageInfo(imageFormat, sceneImageExtent,
                    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT, 1, 1,
                    VK_SAMPLE_COUNT_1_BIT),
      sceneImage, sceneImageMemory, "Failed to create image!");
  sceneImageView = createView(context.device, sceneImage, imageFormat, VK_IMAGE_ASPECT_COLOR_BIT);
}

void Swapchain::createColorResources() {
  msaaSamples =
      chooseSampleCount(context.selectedPhysicalDevice().properties.limits, quality.samples);
  if (static_cast<uint32_t>(msaaSamples) != quality.samples && samplesWarned != quality.samples) {
    std::cerr << "Warning: the device does not offer SOLVENNE_MSAA=" << quality.samples
              << " samples; drawing with " << static_cast<uint32_t>(msaaSamples) << " instead"
              << std::endl;
    samplesWarned = quality.samples;
  }
  if (!hasResolve()) {
    // Single-sampled: the main pass draws straight into the swapchain or scene image.
    return;
  }
  createImageWithMemory(
      context,
      makeImageInfo(imageFormat, sceneExtent(),
                    VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                    1, 1, msaaSamples),
      colorImage, colorImageMemory, "Failed to create image!");
  colorImageView = createView(context.device, colorImage, imageFormat, VK_IMAGE_ASPECT_COLOR_BIT);
}

VkSubpassDependency Swapchain::frameEndDependency() {
  // The pass that ends the frame changes its image to the final layout when it ends. Without a
  // dependency to the outside, that change belongs to the implicit one, whose second scope is
  // the bottom of the pipe, and a capture's copy (or barrier) could not chain with it: the copy
  // could read the image before the change is done. This one makes the colour writes and the
  // change visible to transfers; presentation waits on the frame's semaphore, which covers all.
  return makeDependency(0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                        VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                        VK_ACCESS_TRANSFER_READ_BIT);
}

void Swapchain::createRenderPass() {
  const VkFormat depthFormat = context.findDepthFormat();
  const bool resolve = hasResolve();
  // The scene image is read by the upscale pass that follows; the swapchain image is presented.
  const VkImageLayout passEndLayout =
      scaledScene() ? VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL : finalLayout();

  // With a resolve target the multisampled colour is transient: it lives only within the pass
  // and is never stored, so a tiled GPU can keep it in on-chip memory. Without one it is the
  // swapchain image itself, which must be stored.
  const std::array<VkAttachmentDescription, 3> attachments = {
      makeAttachment(imageFormat, msaaSamples, VK_ATTACHMENT_LOAD_OP_CLEAR,
                     resolve ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE,
                     resolve ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : passEndLayout),
      makeAttachment(depthFormat, msaaSamples, VK_ATTACHMENT_LOAD_OP_CLEAR,
                     VK_ATTACHMENT_STORE_OP_DONT_CARE,
                     VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL),
      makeAttachment(imageFormat, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                     VK_ATTACHMENT_STORE_OP_STORE, passEndLayout),
  };
  const VkAttachmentReference colorRef{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkAttachmentReference depthRef{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
  const VkAttachmentReference resolveRef{2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkSubpassDescription subpass =
      makeSubpass(&colorRef, &depthRef, resolve ? &resolveRef : nullptr);

  // With an upscale pass, the previous frame's upscale pass read the scene image this pass
  // writes again, and the upscale pass of this frame reads what it wrote. Without one this pass
  // ends the frame: its last dependency orders the final layout change before the capture's copy.
  const VkPipelineStageFlags previousRead =
      scaledScene() ? VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT : 0;
  const VkAccessFlags attachmentWrites =
      VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
  const std::array<VkSubpassDependency, 2> dependencies = {
      makeDependency(VK_SUBPASS_EXTERNAL, 0,
                     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                         VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | previousRead,
                     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                         VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT,
                     attachmentWrites, attachmentWrites),
      scaledScene()
          ? makeDependency(0, VK_SUBPASS_EXTERNAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                           VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                           VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT)
          : frameEndDependency(),
  };

  const VkRenderPassCreateInfo info =
      makeRenderPassInfo(attachments.data(), resolve ? 3u : 2u, &subpass, dependencies.data(),
                         static_cast<uint32_t>(dependencies.size()));
  vkCheck(vkCreateRenderPass(context.device, &info, nullptr, &renderPass),
          "Failed to create render pass!");
}

void Swapchain::createUpscalePass() {
  if (!scaledScene() || upscalePass != VK_NULL_HANDLE) {
    return;
  }
  // Every pixel is written by the scaled-up scene before the overlay blends over it.
  const VkAttachmentDescription target =
      makeAttachment(imageFormat, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                     VK_ATTACHMENT_STORE_OP_STORE, finalLayout());
  const VkAttachmentReference targetRef{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
  const VkSubpassDescription subpass = makeSubpass(&targetRef, nullptr);
  // The acquired image is waited for at the colour output stage (the frame's semaphore).
  const std::array<VkSubpassDependency, 2> dependencies = {
      makeDependency(VK_SUBPASS_EXTERNAL, 0, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
                     VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT),
      frameEndDependency(),
  };
  const VkRenderPassCreateInfo info = makeRenderPassInfo(
      &target, 1, &subpass, dependencies.data(), static_cast<uint32_t>(dependencies.size()));
  vkCheck(vkCreateRenderPass(context.device, &info, nullptr, &upscalePass),
          "Failed to create render pass!");
}

void Swapchain::createFramebuffers() {
  framebuffers.resize(imageViews.size());
  if (scaledScene()) {
    // Attachment indices: 0 colour target, 1 depth, 2 scene image (resolve), or without
    // multisampling 0 scene image, 1 depth.
    const std::array<VkImageView, 3> attachments =
        hasResolve() ? std::array<VkImageView, 3>{colorImageView, depthBuffer.view, sceneImageView}
                     : std::array<VkImageView, 3>{sceneImageView, depthBuffer.view, VK_NULL_HANDLE};
    const VkFramebufferCreateInfo sceneInfo = makeFramebufferInfo(
        renderPass, attachments.data(), hasResolve() ? 3u : 2u, sceneImageExtent);
    vkCheck(vkCreateFramebuffer(context.device, &sceneInfo, nullptr, &sceneFramebuffer),
            "Failed to create framebuffer!");
    for (size_t i = 0; i < imageViews.size(); ++i) {
      const VkFramebufferCreateInfo info =
          makeFramebufferInfo(upscalePass, &imageViews[i], 1, extent);
      vkCheck(vkCreateFramebuffer(context.device, &info, nullptr, &framebuffers[i]),
              "Failed to create framebuffer!");
    }
    return;
  }
  for (size_t i = 0; i < imageViews.size(); ++i) {
    // Attachment indices: 0 colour target, 1 depth, 2 swapchain view (resolve).
    std::array<VkImageView, 3> attachments = {colorImageView, depthBuffer.view, imageViews[i]};
    uint32_t attachmentCount = 3;
    if (!hasResolve()) {
      attachments = {imageViews[i], depthBuffer.view, VK_NULL_HANDLE};
      attachmentCount = 2;
    }
    const VkFramebufferCreateInfo framebufferInfo =
        makeFramebufferInfo(renderPass, attachments.data(), attachmentCount, extent);
    vkCheck(vkCreateFramebuffer(context.device, &framebufferInfo, nullptr, &framebuffers[i]),
            "Failed to create framebuffer!");
  }
}

void Swapchain::recreate() {
  if (!imageSource->waitUntilDrawable()) {
    return;
  }
  vkCheck(vkDeviceWaitIdle(context.device), "Failed to wait for the device to go idle!");
  cleanup(true);
  createTargets();
  createFramebuffers();
  resizeRenderFinishedSemaphores();
  nameObjects();
}

void Swapchain::cleanup(bool keepPersistent) {
  VkDevice device = context.device;
  if (!keepPersistent) {
    destroySyncObjects();
    shadowMap.destroy();
  }
  destroyDrawTargets();
  if (!keepPersistent) {
    destroyHandle(device, renderPass, vkDestroyRenderPass);
    destroyHandle(device, upscalePass, vkDestroyRenderPass);
  }
  for (VkImageView view : imageViews) {
    vkDestroyImageView(device, view, nullptr);
  }
  if (imageSource) {
    imageSource->destroy();
  }
}

// The framebuffers and the images a frame draws into before the one it ends in.
void Swapchain::destroyDrawTargets() {
  VkDevice device = context.device;
  for (VkFramebuffer framebuffer : framebuffers) {
    vkDestroyFramebuffer(device, framebuffer, nullptr);
  }
  framebuffers.clear();
  destroyHandle(device, sceneFramebuffer, vkDestroyFramebuffer);
  destroyHandle(device, sceneImageView, vkDestroyImageView);
  destroyHandle(device, sceneImage, vkDestroyImage);
  destroyHandle(device, sceneImageMemory, vkFreeMemory);
  depthBuffer.destroy();
  destroyHandle(device, colorImageView, vkDestroyImageView);
  destroyHandle(device, colorImage, vkDestroyImage);
  destroyHandle(device, colorImageMemory, vkFreeMemory);
}

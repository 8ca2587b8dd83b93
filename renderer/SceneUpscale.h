#pragma once

#include "vulkan/Descriptors.h"
#include "vulkan/GraphicsPipeline.h"

#include <vulkan/vulkan.h>

class DeviceContext;
class Swapchain;

// The pipeline of the swapchain's upscale pass: one full-screen triangle that reads the part of
// the scene image the scene was drawn into, bilinearly filtered. Made while the swapchain has a
// scene image; its descriptor follows the image through every re-creation. The upscale pass always
// has one single-sampled attachment of the swapchain's format, so a pipeline once built stays
// compatible with every rebuilt pass.
class SceneUpscale {
public:
  SceneUpscale(DeviceContext& context, Swapchain& swapchain);

  // Makes or releases the pipeline, sampler and descriptor to match the swapchain (nothing
  // without a scene image). Called after every re-creation of the swapchain, with no frame in
  // flight.
  void follow();
  void destroy();

  // Records the scaled-up scene into the upscale pass, from a scene drawn at drawn.
  void record(VkCommandBuffer commandBuffer, VkExtent2D drawn) const;

private:
  DeviceContext& context;
  Swapchain& swapchain;
  DescriptorSetLayout setLayout;
  DescriptorPool pool;
  GraphicsPipeline pipeline;
  VkSampler sampler = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
};

/*
 * Stretches the drawn corner of the scene image over the whole window with one draw call. follow()
 * must run before record(): it creates the GPU objects the first time the swapchain has a scaled
 * scene, points the descriptor at the current scene image, and releases everything when there is
 * no scaled scene. record() only binds those objects and passes the drawn share of the image as
 * push constants, so a new render scale needs no descriptor or pipeline change.
 */
#include "renderer/SceneUpscale.h"

#include "vulkan/CreateInfos.h"
#include "vulkan/DeviceContext.h"
#include "vulkan/Swapchain.h"
#include "vulkan/VulkanError.h"

#include <glm/glm.hpp>

namespace {

struct UpscaleConstants {
  glm::vec2 uvScale;
  glm::vec2 uvMax;
};

} // namespace

SceneUpscale::SceneUpscale(DeviceContext& context, Swapchain& swapchain)
    : context(context), swapchain(swapchain), setLayout(&context), pool(&context),
      pipeline(context, swapchain) {}

void SceneUpscale::follow() {
  if (!swapchain.scaledScene()) {
    destroy();
    return;
  }
  // The pipeline is built last in this block, so its handle stands for the layout, pool, set and
  // sampler as well. On later calls only the descriptor write below is repeated.
  if (pipeline.pipeline == VK_NULL_HANDLE) {
    setLayout.addBinding(VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, VK_SHADER_STAGE_FRAGMENT_BIT,
                         1);
    setLayout.create();
    pool.create(setLayout.bindingTypes(), 1);
    VkDescriptorSetAllocateInfo allocInfo{};
    allocInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocInfo.descriptorPool = pool.pool;
    allocInfo.descriptorSetCount = 1;
    allocInfo.pSetLayouts = &setLayout.layout;
    vkCheck(vkAllocateDescriptorSets(context.device, &allocInfo, &set),
            "Failed to allocate descriptor sets!");
    const VkSamplerCreateInfo samplerInfo =
        makeSamplerInfo(VK_FILTER_LINEAR, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE);
    vkCheck(vkCreateSampler(context.device, &samplerInfo, nullptr, &sampler),
            "Failed to create texture sampler!");

    PipelineConfig config;
    config.setLayout = &setLayout;
    config.vertexShaderPath = "shaders/upscale.vert.spv";
    config.fragmentShaderPath = "shaders/upscale.frag.spv";
    config.cullMode = VK_CULL_MODE_NONE;
    config.depthTest = false;
    config.depthWrite = false;
    config.upscalePass = true;
    config.fragmentPushConstantSize = sizeof(UpscaleConstants);
    pipeline.build(config);
    context.nameObject(pipeline.pipeline, "upscale pipeline");
    context.nameObject(sampler, "scene image sampler");
  }
  // Written on every call, since a re-created swapchain may have a new image view. Updating a set
  // that a pending command buffer uses is not allowed, hence the need for no frame in flight.
  const VkDescriptorImageInfo image{sampler, swapchain.sceneImageView,
                                    VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
  VkWriteDescriptorSet write{};
  write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
  write.dstSet = set;
  write.dstBinding = 0;
  write.descriptorCount = 1;
  write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
  write.pImageInfo = &image;
  vkUpdateDescriptorSets(context.device, 1, &write, 0, nullptr);
}

void SceneUpscale::destroy() {
  pipeline.destroy();
  destroyHandle(context.device, sampler, vkDestroySampler);
  pool.destroy();
  // The set is freed along with its pool, so only the handle is left to reset.
  set = VK_NULL_HANDLE;
  setLayout.destroy();
  // follow() adds its binding again when it next builds the layout, so the list has to start
  // empty.
  setLayout.bindings.clear();
}

void SceneUpscale::record(VkCommandBuffer commandBuffer, VkExtent2D drawn) const {
  const VkExtent2D image = swapchain.sceneImageExtent;
  const glm::vec2 imageSize(static_cast<float>(image.width), static_cast<float>(image.height));
  const glm::vec2 drawnSize(static_cast<float>(drawn.width), static_cast<float>(drawn.height));
  // For an image 1920 wide with 960 drawn, uvScale.x is 0.5 and uvMax.x is 959.5 / 1920, the
  // centre of the last drawn column. A bilinear sample beyond that centre would blend in texels
  // outside the drawn part.
  const UpscaleConstants constants{drawnSize / imageSize, (drawnSize - 0.5f) / imageSize};
  vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.pipeline);
  // The viewport and scissor cover the window's extent, not the drawn one: the scaling comes from
  // the texture coordinates.
  const VkViewport viewport{0.0f,
                            0.0f,
                            static_cast<float>(swapchain.extent.width),
                            static_cast<float>(swapchain.extent.height),
                            0.0f,
                            1.0f};
  vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
  const VkRect2D scissor{{0, 0}, swapchain.extent};
  vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
  vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.layout, 0, 1,
                          &set, 0, nullptr);
  vkCmdPushConstants(commandBuffer, pipeline.layout, VK_SHADER_STAGE_FRAGMENT_BIT, 0,
                     sizeof(constants), &constants);
  vkCmdDraw(commandBuffer, 3, 1, 0, 0);
}

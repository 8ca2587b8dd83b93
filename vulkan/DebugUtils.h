#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <string>
#include <type_traits>

// Object names and command-buffer labels through VK_EXT_debug_utils, so a validation message or
// a frame capture says which buffer or pass it means. Off in a normal run: the extension is
// enabled only while a developer switch asks for it (the validation switch, or the frame-capture
// layer's ENABLE_VULKAN_RENDERDOC_CAPTURE=1), and only where the instance offers it. While off,
// every call here does nothing.
class DebugUtils {
public:
  // Looks the entry points up on an instance created with the extension.
  void load(VkInstance instance);
  void reset();
  bool enabled() const { return setObjectName != nullptr; }

  void name(VkDevice device, VkObjectType type, uint64_t handle, const std::string& name) const;
  void beginLabel(VkCommandBuffer commandBuffer, const char* label) const;
  void endLabel(VkCommandBuffer commandBuffer) const;

private:
  PFN_vkSetDebugUtilsObjectNameEXT setObjectName = nullptr;
  PFN_vkCmdBeginDebugUtilsLabelEXT cmdBeginLabel = nullptr;
  PFN_vkCmdEndDebugUtilsLabelEXT cmdEndLabel = nullptr;
};

// Labels the commands recorded during its life.
class CommandLabel {
public:
  CommandLabel(const DebugUtils& utils, VkCommandBuffer commandBuffer, const char* label)
      : utils(utils), commandBuffer(commandBuffer) {
    utils.beginLabel(commandBuffer, label);
  }
  CommandLabel(const CommandLabel&) = delete;
  CommandLabel& operator=(const CommandLabel&) = delete;
  ~CommandLabel() { utils.endLabel(commandBuffer); }

private:
  const DebugUtils& utils;
  VkCommandBuffer commandBuffer;
};

// The object type of each handle type the program names.
inline VkObjectType objectTypeOf(VkInstance) {
  return VK_OBJECT_TYPE_INSTANCE;
}
inline VkObjectType objectTypeOf(VkDevice) {
  return VK_OBJECT_TYPE_DEVICE;
}
inline VkObjectType objectTypeOf(VkQueue) {
  return VK_OBJECT_TYPE_QUEUE;
}
inline VkObjectType objectTypeOf(VkCommandPool) {
  return VK_OBJECT_TYPE_COMMAND_POOL;
}
inline VkObjectType objectTypeOf(VkCommandBuffer) {
  return VK_OBJECT_TYPE_COMMAND_BUFFER;
}
inline VkObjectType objectTypeOf(VkBuffer) {
  return VK_OBJECT_TYPE_BUFFER;
}
inline VkObjectType objectTypeOf(VkImage) {
  return VK_OBJECT_TYPE_IMAGE;
}
inline VkObjectType objectTypeOf(VkImageView) {
  return VK_OBJECT_TYPE_IMAGE_VIEW;
}
inline VkObjectType objectTypeOf(VkDeviceMemory) {
  return VK_OBJECT_TYPE_DEVICE_MEMORY;
}
inline VkObjectType objectTypeOf(VkSampler) {
  return VK_OBJECT_TYPE_SAMPLER;
}
inline VkObjectType objectTypeOf(VkRenderPass) {
  return VK_OBJECT_TYPE_RENDER_PASS;
}
inline VkObjectType objectTypeOf(VkFramebuffer) {
  return VK_OBJECT_TYPE_FRAMEBUFFER;
}
inline VkObjectType objectTypeOf(VkPipeline) {
  return VK_OBJECT_TYPE_PIPELINE;
}
inline VkObjectType objectTypeOf(VkPipelineLayout) {
  return VK_OBJECT_TYPE_PIPELINE_LAYOUT;
}
inline VkObjectType objectTypeOf(VkDescriptorSetLayout) {
  return VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT;
}
inline VkObjectType objectTypeOf(VkDescriptorPool) {
  return VK_OBJECT_TYPE_DESCRIPTOR_POOL;
}
inline VkObjectType objectTypeOf(VkDescriptorSet) {
  return VK_OBJECT_TYPE_DESCRIPTOR_SET;
}
inline VkObjectType objectTypeOf(VkSemaphore) {
  return VK_OBJECT_TYPE_SEMAPHORE;
}
inline VkObjectType objectTypeOf(VkFence) {
  return VK_OBJECT_TYPE_FENCE;
}
inline VkObjectType objectTypeOf(VkQueryPool) {
  return VK_OBJECT_TYPE_QUERY_POOL;
}
inline VkObjectType objectTypeOf(VkSwapchainKHR) {
  return VK_OBJECT_TYPE_SWAPCHAIN_KHR;
}
inline VkObjectType objectTypeOf(VkSurfaceKHR) {
  return VK_OBJECT_TYPE_SURFACE_KHR;
}
inline VkObjectType objectTypeOf(VkPipelineCache) {
  return VK_OBJECT_TYPE_PIPELINE_CACHE;
}

// The handle as the 64-bit value the extension takes (dispatchable handles are pointers,
// non-dispatchable ones are pointers on 64-bit platforms and integers elsewhere).
template <typename Handle> uint64_t handleValue(Handle handle) {
  if constexpr (sizeof(Handle) == sizeof(uint64_t) && !std::is_pointer_v<Handle>) {
    return static_cast<uint64_t>(handle);
  } else {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(handle));
  }
}

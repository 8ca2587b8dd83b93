/*
 * Fetches the three debug-utils entry points from a Vulkan instance and passes object names and
 * label regions through them. After load either all three pointers are set or none is, so each
 * call tests its own pointer and returns quietly while the extension is off.
 */
#include "vulkan/DebugUtils.h"

void DebugUtils::load(VkInstance instance) {
  setObjectName = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
      vkGetInstanceProcAddr(instance, "vkSetDebugUtilsObjectNameEXT"));
  cmdBeginLabel = reinterpret_cast<PFN_vkCmdBeginDebugUtilsLabelEXT>(
      vkGetInstanceProcAddr(instance, "vkCmdBeginDebugUtilsLabelEXT"));
  cmdEndLabel = reinterpret_cast<PFN_vkCmdEndDebugUtilsLabelEXT>(
      vkGetInstanceProcAddr(instance, "vkCmdEndDebugUtilsLabelEXT"));
  // One missing entry point drops all three: enabled() looks at setObjectName alone, and a label
  // begun without its end would leave the command buffer's regions unbalanced.
  if (setObjectName == nullptr || cmdBeginLabel == nullptr || cmdEndLabel == nullptr) {
    reset();
  }
}

void DebugUtils::reset() {
  setObjectName = nullptr;
  cmdBeginLabel = nullptr;
  cmdEndLabel = nullptr;
}

void DebugUtils::name(VkDevice device, VkObjectType type, uint64_t handle,
                      const std::string& name) const {
  // Vulkan does not accept a null handle for naming, so an object that was not created is skipped.
  if (setObjectName == nullptr || device == VK_NULL_HANDLE || handle == 0) {
    return;
  }
  VkDebugUtilsObjectNameInfoEXT info{};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT;
  info.objectType = type;
  info.objectHandle = handle;
  info.pObjectName = name.c_str();
  // A name is a debugging aid; a driver that cannot store one changes nothing else.
  setObjectName(device, &info);
}

void DebugUtils::beginLabel(VkCommandBuffer commandBuffer, const char* label) const {
  if (cmdBeginLabel == nullptr) {
    return;
  }
  VkDebugUtilsLabelEXT info{};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
  info.pLabelName = label;
  cmdBeginLabel(commandBuffer, &info);
}

void DebugUtils::endLabel(VkCommandBuffer commandBuffer) const {
  if (cmdEndLabel != nullptr) {
    cmdEndLabel(commandBuffer);
  }
}

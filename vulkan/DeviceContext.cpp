/*
 * Brings up and tears down what the rest of the renderer stands on: the instance, the optional
 * validation messenger, the window surface, the chosen GPU, the logical device with its queues, a
 * command pool and the pipeline cache. init runs the steps in a fixed order, each using the
 * handles left in members by earlier ones, and cleanup undoes them. Whether a window exists
 * decides the path: without one there is no surface, and the devices are asked for copyable
 * formats instead of presentation details. Once init is done, the remaining methods record
 * one-time commands and look up memory types and formats on the selected device.
 */
#include "vulkan/DeviceContext.h"

#include "platform/Settings.h"
#include "platform/Window.h"
#include "vulkan/Constants.h"
#include "vulkan/Enumerate.h"
#include "vulkan/VulkanError.h"

#define GLFW_INCLUDE_VULKAN
#include <GLFW/glfw3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <stdexcept>

namespace {

constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";
// Totals the messages debugCallback lets through, for the whole process and not per context. The
// callback runs on whichever thread made the Vulkan call, so the count has to be atomic.
std::atomic<uint32_t> gValidationMessages{0};
std::string gLastValidationMessage;

// Severity bits grow with gravity, so the less-than test covers all levels below error: a loader
// warning is dropped, while a loader error is still counted and printed.
VKAPI_ATTR VkBool32 VKAPI_CALL debugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                             VkDebugUtilsMessageTypeFlagsEXT,
                                             const VkDebugUtilsMessengerCallbackDataEXT* data,
                                             void*) {
  // The loader's own notes (for example that VK_INSTANCE_LAYERS added layers) say how the run
  // was set up, not what the program did wrong.
  if (severity < VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT && data->pMessageIdName != nullptr &&
      std::strcmp(data->pMessageIdName, "Loader Message") == 0) {
    return VK_FALSE;
  }
  ++gValidationMessages;
  gLastValidationMessage = data->pMessage != nullptr ? data->pMessage : "";
  std::cerr << "validation layer: " << data->pMessage << std::endl;
  // VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would ask the layer to
  // abort it.
  return VK_FALSE;
}

// Used twice, for the instance's pNext chain and for the lasting messenger, so both report the
// same things. Info and verbose messages are not subscribed to and do not reach the callback.
VkDebugUtilsMessengerCreateInfoEXT messengerInfo() {
  VkDebugUtilsMessengerCreateInfoEXT info{};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
  info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
  info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
  info.pfnUserCallback = debugCallback;
  return info;
}

bool instanceExtensionAvailable(const char* name) {
  const std::vector<VkExtensionProperties> extensions = enumerate<VkExtensionProperties>(
      [](uint32_t* count, VkExtensionProperties* items) {
        // A null layer name asks for the extensions of the Vulkan implementation and of implicitly
        // enabled layers.
        return vkEnumerateInstanceExtensionProperties(nullptr, count, items);
      },
      "Failed to enumerate instance extensions!");
  for (const auto& extension : extensions) {
    if (std::strcmp(extension.extensionName, name) == 0) {
      return true;
    }
  }
  return false;
}

bool validationLayerAvailable() {
  const std::vector<VkLayerProperties> layers = enumerate<VkLayerProperties>(
      [](uint32_t* count, VkLayerProperties* items) {
        return vkEnumerateInstanceLayerProperties(count, items);
      },
      "Failed to enumerate instance layers!");
  for (const auto& layer : layers) {
    if (std::strcmp(layer.layerName, kValidationLayer) == 0) {
      return true;
    }
  }
  return false;
}

} // namespace

// Nothing here sets the count back to zero, so a caller interested in one stretch of work compares
// the values before and after it.
uint32_t validationMessageCount() {
  return gValidationMessages.load();
}

std::string lastValidationMessage() {
  return gLastValidationMessage;
}

DeviceContext::DeviceContext(Window& window, const DeviceSettings& settings)
    : window(window), settings(settings) {}

// The order matters. The surface comes before the device queries, because present support and
// surface formats are asked for that surface. The queries come before the pick, which works on
// their results, and the pick before the logical device. The command pool and the pipeline cache
// both need the device.
void DeviceContext::init() {
  createInstance();
  setupDebugMessenger();
  createSurface();
  enumeratePhysicalDevices();
  queryPhysicalDevices();
  pickPhysicalDevice();
  createLogicalDevice();
  createCommandPool();
  pipelineCache.create(device, selectedPhysicalDevice().properties, settings.pipelineCacheFile);
  nameObject(pipelineCache.handle, "pipeline cache");
}

// Children go before their parents: the cache and pool before the device, the surface and
// messenger before the instance. The device must have finished its work by now, since Vulkan
// forbids destroying it or the pool while commands are still running.
void DeviceContext::cleanup() {
  pipelineCache.saveAndDestroy(device);
  destroyHandle(device, commandPool, vkDestroyCommandPool);
  vkDestroyDevice(device, nullptr);
  device = VK_NULL_HANDLE;
  destroySurface();
  if (debugMessenger != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy != nullptr) {
      destroy(instance, debugMessenger, nullptr);
    }
    debugMessenger = VK_NULL_HANDLE;
  }
  vkDestroyInstance(instance, nullptr);
  instance = VK_NULL_HANDLE;
  // The loaded entry points belong to the instance just destroyed, so they are dropped and later
  // naming calls do nothing.
  debugUtils.reset();
}

void DeviceContext::createInstance() {
  enableValidation = settings.validationOn();
  // Asking for the layer explicitly and not getting it ends the start-up, rather than running on
  // without checks.
  if (enableValidation && !validationLayerAvailable()) {
    throw std::runtime_error("Validation layer VK_LAYER_KHRONOS_validation requested but not "
                             "available!");
  }

  VkApplicationInfo appInfo{};
  appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  appInfo.pApplicationName = "Solvenne";
  appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
  appInfo.pEngineName = "No Engine";
  appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
  appInfo.apiVersion = VK_API_VERSION_1_0;
  // The GPU-assisted checks instrument the shaders, so an access past the end of a buffer is
  // reported instead of being absorbed by the driver.
  const bool gpuAssisted = settings.validation == ValidationMode::GpuAssisted;
  if (gpuAssisted) {
    // The GPU-assisted checks need Vulkan 1.1; the program itself uses only 1.0.
    appInfo.apiVersion = VK_API_VERSION_1_1;
  }

  std::vector<const char*> extensions;
  // Without a window there is no surface to make.
  if (window.handle != nullptr) {
    uint32_t glfwCount = 0;
    const char** glfwExtensions = glfwGetRequiredInstanceExtensions(&glfwCount);
    // GLFW returns null when it finds no way to make a Vulkan surface; the list then stays empty.
    // The strings belong to GLFW, and only their pointers are copied.
    if (glfwExtensions != nullptr) {
      extensions.assign(glfwExtensions, glfwExtensions + glfwCount);
    }
  }
  // Names and labels ride on the same extension as the validation messages; without a developer
  // switch the instance keeps exactly the extensions the window needs.
  const bool debugUtilsWanted =
      enableValidation ||
      (settings.renderDocLayer && instanceExtensionAvailable(VK_EXT_DEBUG_UTILS_EXTENSION_NAME));
  // With validation on, the extension is requested without a check, so instance creation fails
  // where it is absent. For the capture layer alone it is simply left out when not offered.
  if (debugUtilsWanted) {
    extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  }

  VkInstanceCreateInfo createInfo{};
  createInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  createInfo.pApplicationInfo = &appInfo;
  createInfo.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
  createInfo.ppEnabledExtensionNames = extensions.data();
  // Declared outside the branch because createInfo.pNext may point to it until vkCreateInstance
  // returns. The same goes for validationFeatures below.
  VkDebugUtilsMessengerCreateInfoEXT debugInfo = messengerInfo();
  if (enableValidation) {
    createInfo.enabledLayerCount = 1;
    createInfo.ppEnabledLayerNames = &kValidationLayer;
    // Also reports problems of instance creation and destruction themselves.
    createInfo.pNext = &debugInfo;
  }
  const VkValidationFeatureEnableEXT gpuAssistedFeature =
      VK_VALIDATION_FEATURE_ENABLE_GPU_ASSISTED_EXT;
  VkValidationFeaturesEXT validationFeatures{};
  validationFeatures.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
  validationFeatures.enabledValidationFeatureCount = 1;
  validationFeatures.pEnabledValidationFeatures = &gpuAssistedFeature;
  // Adding a name changes the count and may move the vector's storage, so both fields are set
  // again. The features record goes to the front of the pNext chain and takes over the old head,
  // which keeps the messenger record reachable behind it.
  if (gpuAssisted) {
    extensions.push_back(VK_EXT_VALIDATION_FEATURES_EXTENSION_NAME);
    createInfo.enabledExtensionCount = static_cast<uint32_t>(extensions.size());
    createInfo.ppEnabledExtensionNames = extensions.data();
    validationFeatures.pNext = createInfo.pNext;
    createInfo.pNext = &validationFeatures;
  }

  vkCheck(vkCreateInstance(&createInfo, nullptr, &instance), "failed to create instance!");
  // Entry points are looked up only when the extension was enabled on this instance; otherwise
  // debugUtils stays off.
  if (debugUtilsWanted) {
    debugUtils.load(instance);
  }
}

// The messenger record chained in createInstance covers only the creation and destruction of the
// instance. This one reports everything in between, until cleanup destroys it.
void DeviceContext::setupDebugMessenger() {
  if (!enableValidation) {
    return;
  }
  auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
      vkGetInstanceProcAddr(instance, "vkCreateDebugUtilsMessengerEXT"));
  VkDebugUtilsMessengerCreateInfoEXT info = messengerInfo();
  if (create == nullptr) {
    throw VulkanError("Failed to set up debug messenger!", VK_ERROR_EXTENSION_NOT_PRESENT);
  }
  vkCheck(create(instance, &info, nullptr, &debugMessenger), "Failed to set up debug messenger!");
}

// Without a window the surface stays null, and later steps read that as the sign to skip
// presentation.
void DeviceContext::createSurface() {
  if (window.handle == nullptr) {
    return;
  }
  vkCheck(glfwCreateWindowSurface(instance, window.handle, nullptr, &surface),
          "failed to create window surface!");
}

// Does nothing without a surface, and clears the handle afterwards, so a repeated call is
// harmless. The instance must still exist, as both the lookup and the destruction go through it.
void DeviceContext::destroySurface() {
  if (surface == VK_NULL_HANDLE) {
    return;
  }
  auto destroy = reinterpret_cast<PFN_vkDestroySurfaceKHR>(
      vkGetInstanceProcAddr(instance, "vkDestroySurfaceKHR"));
  if (destroy == nullptr) {
    throw std::runtime_error("Cannot find address of vkDestroySurfaceKHR");
  }
  destroy(instance, surface, nullptr);
  surface = VK_NULL_HANDLE;
}

// Only the handles are stored here; queryPhysicalDevices fills in the rest of each entry. The
// index in this list is the number printed for the user and kept in selectedDeviceIndex.
void DeviceContext::enumeratePhysicalDevices() {
  const std::vector<VkPhysicalDevice> handles = enumerate<VkPhysicalDevice>(
      [&](uint32_t* count, VkPhysicalDevice* devices) {
        return vkEnumeratePhysicalDevices(instance, count, devices);
      },
      "Failed to enumerate physical devices", "Failed to retrieve physical devices");
  physicalDevices.resize(handles.size());
  for (size_t i = 0; i < handles.size(); ++i) {
    physicalDevices[i].handle = handles[i];
  }
}

// Fills in every device before one is picked, so that the choice and the printed list need no
// further Vulkan queries here. The surface decides which of the two format queries runs.
void DeviceContext::queryPhysicalDevices() {
  for (auto& info : physicalDevices) {
    VkPhysicalDevice handle = info.handle;
    vkGetPhysicalDeviceProperties(handle, &info.properties);

    uint32_t familyCount = 0;
    // The first call only reports the number of families; the second fills the array sized from
    // it.
    vkGetPhysicalDeviceQueueFamilyProperties(handle, &familyCount, nullptr);
    info.queueFamilyProperties.resize(familyCount);
    vkGetPhysicalDeviceQueueFamilyProperties(handle, &familyCount,
                                             info.queueFamilyProperties.data());
    info.presentsToSurface = surface != VK_NULL_HANDLE;
    if (info.presentsToSurface) {
      querySurface(info);
    } else {
      queryCopyableFormats(info);
    }

    vkGetPhysicalDeviceMemoryProperties(handle, &info.memoryProperties);
    vkGetPhysicalDeviceFeatures(handle, &info.features);

    const std::vector<VkExtensionProperties> extensions = enumerate<VkExtensionProperties>(
        [&](uint32_t* count, VkExtensionProperties* items) {
          return vkEnumerateDeviceExtensionProperties(handle, nullptr, count, items);
        },
        "Failed to enumerate device extensions!");
    // Names are appended below, so a second query without this would list each extension twice.
    info.extensions.clear();
    for (const auto& extension : extensions) {
      info.extensions.emplace_back(extension.extensionName);
    }
  }
}

// Entry i of presentSupport belongs to queue family i, the same index as in queueFamilyProperties.
// The surface capabilities are those of this moment; the extent in them can change when the window
// is resized.
void DeviceContext::querySurface(PhysicalDeviceInfo& info) const {
  VkPhysicalDevice handle = info.handle;
  info.presentSupport.resize(info.queueFamilyProperties.size());
  for (uint32_t i = 0; i < info.presentSupport.size(); ++i) {
    vkCheck(vkGetPhysicalDeviceSurfaceSupportKHR(handle, i, surface, &info.presentSupport[i]),
            "vkGetPhysicalDeviceSurfaceSupportKHR failed");
  }

  info.surfaceFormats = enumerate<VkSurfaceFormatKHR>(
      [&](uint32_t* count, VkSurfaceFormatKHR* formats) {
        return vkGetPhysicalDeviceSurfaceFormatsKHR(handle, surface, count, formats);
      },
      "Failed to get number of supported surface formats for a physical device.",
      "Failed to retrieve supported surface formats for a physical device.");

  vkCheck(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(handle, surface, &info.surfaceCapabilities),
          "Failed to retrieve surface capabilities for a physical device.");

  info.presentModes = enumerate<VkPresentModeKHR>(
      [&](uint32_t* count, VkPresentModeKHR* modes) {
        return vkGetPhysicalDeviceSurfacePresentModesKHR(handle, surface, count, modes);
      },
      "Failed to get the number of presentation modes for a physical device",
      "Failed to get presentation modes for a physical device");
}

void DeviceContext::queryCopyableFormats(PhysicalDeviceInfo& info) const {
  // The formats a window surface offers, in the order the swapchain prefers them.
  const VkFormatFeatureFlags needed =
      VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_TRANSFER_SRC_BIT;
  info.copyableFormats.clear();
  for (VkFormat format : {VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_UNORM,
                          VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R8G8B8A8_UNORM}) {
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(info.handle, format, &properties);
    // Both bits must be there: a format that can be drawn to but not copied from is left out.
    // Pushing in loop order keeps the preference order of the list.
    if ((properties.optimalTilingFeatures & needed) == needed) {
      info.copyableFormats.push_back(format);
    }
  }
}

// An explicit request overrides the automatic choice and does not fall back to it: if the
// requested device cannot be chosen, start-up ends with an exception. Without a request,
// pickBestDevice decides, and a negative index from it means that no device will do.
void DeviceContext::pickPhysicalDevice() {
  // With a device chosen by the switch, the list numbers the devices and marks that one.
  const bool requested = !settings.gpu.empty();
  std::cout << "Available Devices:" << std::endl;
  int32_t chosen = -1;
  if (requested) {
    // A failed request still prints the numbered list with no device marked, so the user can see
    // what could have been asked for, and then passes on the same exception.
    try {
      chosen = chooseRequestedDevice(physicalDevices, settings.gpu);
    } catch (const std::runtime_error&) {
      printDeviceList(-1);
      throw;
    }
  }
  printDeviceList(chosen);
  selectedDeviceIndex = requested ? chosen : pickBestDevice(physicalDevices);
  if (selectedDeviceIndex < 0) {
    throw std::runtime_error("failed to find suitable physical device!");
  }
  const PhysicalDeviceInfo& selected = physicalDevices[selectedDeviceIndex];
  std::cout << "Selected: " << selected.properties.deviceName << std::endl;
}

// A chosen value of -1 matches no index and marks nothing. With a request in the settings and a
// chosen value of 1, the second line starts with "1: " and carries the arrow; without a request
// only the bare names are printed.
void DeviceContext::printDeviceList(int32_t chosen) const {
  for (size_t i = 0; i < physicalDevices.size(); ++i) {
    const char* name = physicalDevices[i].properties.deviceName;
    if (settings.gpu.empty()) {
      std::cout << name << std::endl;
    } else {
      std::cout << i << ": " << name
                << (static_cast<int32_t>(i) == chosen ? "  <- SOLVENNE_GPU" : "") << std::endl;
    }
  }
}

// Guards the indexing in selectedPhysicalDevice, so a call made before a device is picked throws
// instead of reading outside the list.
void DeviceContext::requireSelection() const {
  if (selectedDeviceIndex < 0 ||
      static_cast<size_t>(selectedDeviceIndex) >= physicalDevices.size()) {
    throw std::runtime_error("No physical device selected!");
  }
}

// The reference points into physicalDevices and stops being valid if that list is enumerated again
// with a different size.
const PhysicalDeviceInfo& DeviceContext::selectedPhysicalDevice() const {
  requireSelection();
  return physicalDevices[selectedDeviceIndex];
}

// Requests one queue for each distinct family, creates the device and fetches the queues. It
// relies on the picked device having a graphics and compute family; the present family is
// optional, as it is with no surface.
void DeviceContext::createLogicalDevice() {
  const PhysicalDeviceInfo& selected = selectedPhysicalDevice();
  queueFamilies = findQueueFamilies(selected);

  // Vulkan wants each family listed once, and the set merges equal ones: families 0 and 0 give one
  // queue record, families 0 and 2 give two.
  std::set<uint32_t> families = {*queueFamilies.graphicsAndComputeFamily};
  if (queueFamilies.presentFamily) {
    families.insert(*queueFamilies.presentFamily);
  }
  // Every queue record points to this one value, so it has to live until vkCreateDevice returns.
  const float priority = 1.0f;
  std::vector<VkDeviceQueueCreateInfo> queueInfos;
  for (uint32_t family : families) {
    VkDeviceQueueCreateInfo queueInfo{};
    queueInfo.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    queueInfo.queueFamilyIndex = family;
    queueInfo.queueCount = 1;
    queueInfo.pQueuePriorities = &priority;
    queueInfos.push_back(queueInfo);
  }

  // Device creation fails if a feature set to VK_TRUE here is not supported, so these six are hard
  // requirements. Adding one narrows the range of usable GPUs unless it is copied from the
  // selected device's own features, as largePoints is.
  VkPhysicalDeviceFeatures features{};
  features.samplerAnisotropy = VK_TRUE;
  features.tessellationShader = VK_TRUE;
  features.fillModeNonSolid = VK_TRUE;
  features.depthBiasClamp = VK_TRUE;
  features.depthClamp = VK_TRUE;
  features.sampleRateShading = VK_TRUE;
  // Particles are drawn as points larger than one pixel where the device allows it.
  features.largePoints = selected.features.largePoints;

  VkDeviceCreateInfo createInfo{};
  createInfo.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
  createInfo.queueCreateInfoCount = static_cast<uint32_t>(queueInfos.size());
  createInfo.pQueueCreateInfos = queueInfos.data();
  // A device that only draws and copies needs no swapchain.
  createInfo.enabledExtensionCount =
      selected.presentsToSurface ? static_cast<uint32_t>(deviceExtensions.size()) : 0u;
  // With an extension count of 0 Vulkan ignores this pointer.
  createInfo.ppEnabledExtensionNames = deviceExtensions.data();
  createInfo.pEnabledFeatures = &features;
  // Vulkan has deprecated layers on the device, and current loaders ignore these fields; the layer
  // enabled on the instance already covers device calls.
  if (enableValidation) {
    createInfo.enabledLayerCount = 1;
    createInfo.ppEnabledLayerNames = &kValidationLayer;
  }

  vkCheck(vkCreateDevice(selected.handle, &createInfo, nullptr, &device),
          "Failed to create logical device!");
  // Asking for queue 0 of the same family twice returns the same handle. The comparisons below use
  // this to give a shared queue one combined name, rather than naming it twice and losing the
  // first.
  vkGetDeviceQueue(device, *queueFamilies.graphicsAndComputeFamily, 0, &graphicsQueue);
  if (queueFamilies.presentFamily) {
    vkGetDeviceQueue(device, *queueFamilies.presentFamily, 0, &presentQueue);
  }
  nameObject(device, "logical device");
  nameObject(graphicsQueue, graphicsQueue == presentQueue ? "graphics, compute and present queue"
                                                          : "graphics and compute queue");
  if (presentQueue != VK_NULL_HANDLE && presentQueue != graphicsQueue) {
    nameObject(presentQueue, "present queue");
  }
}

// The reset flag lets a single command buffer be recorded again without resetting the whole pool.
// Buffers from this pool may only be submitted to queues of the graphics and compute family.
void DeviceContext::createCommandPool() {
  VkCommandPoolCreateInfo poolInfo{};
  poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  poolInfo.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
  poolInfo.queueFamilyIndex = *queueFamilies.graphicsAndComputeFamily;
  vkCheck(vkCreateCommandPool(device, &poolInfo, nullptr, &commandPool),
          "Failed to create command pool!");
  nameObject(commandPool, "command pool");
}

// Returns a buffer that is already recording and is meant for one submission. The caller hands it
// to endSingleTimeCommands, which submits and frees it. Vulkan requires that a pool is not used by
// two threads at once, and that covers recording into its buffers too.
VkCommandBuffer DeviceContext::beginSingleTimeCommands() const {
  VkCommandBufferAllocateInfo allocInfo{};
  allocInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
  allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
  allocInfo.commandPool = commandPool;
  allocInfo.commandBufferCount = 1;
  VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
  vkCheck(vkAllocateCommandBuffers(device, &allocInfo, &commandBuffer),
          "Failed to allocate one-time command buffer!");

  VkCommandBufferBeginInfo beginInfo{};
  beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkCheck(vkBeginCommandBuffer(commandBuffer, &beginInfo),
          "Failed to begin one-time command buffer!");
  return commandBuffer;
}

// Blocks until the graphics queue is empty, including work submitted earlier by others, so it
// suits loading better than per-frame work. The handle is invalid after the call.
void DeviceContext::endSingleTimeCommands(VkCommandBuffer commandBuffer) const {
  vkCheck(vkEndCommandBuffer(commandBuffer), "Failed to end one-time command buffer!");
  VkSubmitInfo submitInfo{};
  submitInfo.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submitInfo.commandBufferCount = 1;
  submitInfo.pCommandBuffers = &commandBuffer;
  vkCheck(vkQueueSubmit(graphicsQueue, 1, &submitInfo, VK_NULL_HANDLE),
          "Failed to submit one-time commands!");
  // The buffer may not be freed while the GPU is still executing it. No fence is passed to the
  // submission, so this wait is what makes the free below legal.
  vkCheck(vkQueueWaitIdle(graphicsQueue), "Failed to wait for one-time commands!");
  vkFreeCommandBuffers(device, commandPool, 1, &commandBuffer);
}

// Needs a selected device, and throws both when there is none and when chooseMemoryType reports no
// match with a negative index.
uint32_t DeviceContext::findMemoryType(uint32_t typeFilter,
                                       VkMemoryPropertyFlags properties) const {
  const PhysicalDeviceInfo& selected = selectedPhysicalDevice();
  VkPhysicalDeviceMemoryProperties memory{};
  vkGetPhysicalDeviceMemoryProperties(selected.handle, &memory);
  const int32_t index = chooseMemoryType(memory, typeFilter, properties);
  if (index < 0) {
    throw std::runtime_error("Failed to find suitable memory type!");
  }
  return static_cast<uint32_t>(index);
}

// Returns the first candidate that has all the requested feature bits for the given tiling, so
// callers list formats from most to least wanted. An empty list, or a tiling other than linear or
// optimal, ends in the exception.
VkFormat DeviceContext::findSupportedFormat(const std::vector<VkFormat>& candidates,
                                            VkImageTiling tiling,
                                            VkFormatFeatureFlags features) const {
  for (VkFormat format : candidates) {
    const PhysicalDeviceInfo& selected = selectedPhysicalDevice();
    VkFormatProperties properties{};
    vkGetPhysicalDeviceFormatProperties(selected.handle, format, &properties);
    if (tiling == VK_IMAGE_TILING_LINEAR &&
        (properties.linearTilingFeatures & features) == features) {
      return format;
    }
    if (tiling == VK_IMAGE_TILING_OPTIMAL &&
        (properties.optimalTilingFeatures & features) == features) {
      return format;
    }
  }
  throw std::runtime_error("Failed to find supported format!");
}

// Prefers pure 32-bit float depth and falls back to formats that also carry stencil. A caller that
// builds image views or barriers must therefore be ready for a format with a stencil part.
VkFormat DeviceContext::findDepthFormat() const {
  return findSupportedFormat(
      {VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT},
      VK_IMAGE_TILING_OPTIMAL, VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT);
}

// The simulated-device layer: an explicit Vulkan layer that makes the driver below it look like a
// different conformant device (smaller limits, other memory, other presentation) or inject
// faults (out-of-date swapchains, a lost device, a failed allocation). The profiles are chosen
// with SOLVENNE_SIMULATED_PROFILE; see the README, "Simulated devices". Property edits are in
// Profiles.cpp; this file holds the loader interface, the dispatch tables, the faults and the
// presentation of a real device.
//
// Most functions the layer intercepts check the active profiles at run time and otherwise only
// pass the call on. In every profile, though, the layer presents like a real device where a
// driver that finishes presenting at once does not: images come back in the order they were
// presented (PresentOrder.h), and a semaphore a present waits on may be signalled again only
// once that present's image has been acquired again (PresentWaits below). It also refuses a copy
// that reads an image before the final layout transition of the render pass that wrote it
// (LayoutRules.h). The layer writes nothing unless SOLVENNE_SIMULATED_TRACE=1, a setting is
// malformed or one of those rules is broken.

#include "LayoutRules.h"
#include "PresentOrder.h"
#include "Profiles.h"

#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

using namespace simulated;

// Compared in EnumerateDeviceExtensionProperties with the layer name the loader passes down. The
// loader takes that name from the layer's manifest, so the two strings have to agree, or the layer
// no longer recognises a question about itself and passes it on to the driver.
constexpr const char* kLayerName = "VK_LAYER_SOLVENNE_simulated_device";
// With this period the acquisitions 5, 10, 15 and so on are out of date, and so are the presents
// with those numbers; the presents 2, 7, 12 and so on are suboptimal. Acquisitions and presents
// are counted separately.
constexpr uint64_t kDefaultOutOfDatePeriod = 5;
// Compared with the number of acquisitions, not of presents or submissions: the first submission
// made once 60 acquisitions were counted loses the device.
constexpr uint64_t kDefaultLostFrame = 60;
// Counted from 1 over the whole process: the tenth vkAllocateMemory call fails, the eleventh goes
// through again.
constexpr uint64_t kDefaultFailedAllocation = 10;
// Every third out-of-date event is followed by this many surface queries of a minimised window.
constexpr uint64_t kMinimiseEvery = 3;
// The number of successful capability queries that report no extent, not a time, so a program that
// polls the surface sees the window come back at its fourth query.
constexpr uint32_t kMinimisedQueries = 3;

// The functions of the next layer down that the wrappers call.
struct InstanceTable {
  // Kept because CreateDevice is given only a physical device but needs the instance itself to
  // look up the next vkCreateDevice.
  VkInstance instance = VK_NULL_HANDLE;
  // A function the next layer does not have stays null in the table. That is no danger to the
  // wrappers, because GetInstanceProcAddr hands out a hook only after the next layer returned a
  // pointer for the same name.
  PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
  PFN_vkDestroyInstance destroyInstance = nullptr;
  PFN_vkEnumerateDeviceExtensionProperties enumerateDeviceExtensionProperties = nullptr;
  PFN_vkGetPhysicalDeviceFeatures getFeatures = nullptr;
  PFN_vkGetPhysicalDeviceFeatures2 getFeatures2 = nullptr;
  // The core function and its KHR alias have an entry each, since either may be missing: with one
  // shared entry, the name the driver does not offer could overwrite the one it does.
  PFN_vkGetPhysicalDeviceFeatures2 getFeatures2KHR = nullptr;
  PFN_vkGetPhysicalDeviceProperties getProperties = nullptr;
  PFN_vkGetPhysicalDeviceProperties2 getProperties2 = nullptr;
  PFN_vkGetPhysicalDeviceProperties2 getProperties2KHR = nullptr;
  PFN_vkGetPhysicalDeviceQueueFamilyProperties getQueueFamilyProperties = nullptr;
  PFN_vkGetPhysicalDeviceQueueFamilyProperties2 getQueueFamilyProperties2 = nullptr;
  PFN_vkGetPhysicalDeviceQueueFamilyProperties2 getQueueFamilyProperties2KHR = nullptr;
  PFN_vkGetPhysicalDeviceMemoryProperties getMemoryProperties = nullptr;
  PFN_vkGetPhysicalDeviceMemoryProperties2 getMemoryProperties2 = nullptr;
  PFN_vkGetPhysicalDeviceMemoryProperties2 getMemoryProperties2KHR = nullptr;
  PFN_vkGetPhysicalDeviceSurfacePresentModesKHR getSurfacePresentModes = nullptr;
  PFN_vkGetPhysicalDeviceSurfaceCapabilitiesKHR getSurfaceCapabilities = nullptr;
  PFN_vkGetPhysicalDeviceSurfaceCapabilities2KHR getSurfaceCapabilities2 = nullptr;
  PFN_vkGetPhysicalDeviceSurfaceCapabilities2EXT getSurfaceCapabilities2EXT = nullptr;
};

// Filled once in CreateDevice and stored under the device's dispatch key; afterwards only `queue`
// changes, in noteQueue. The functions here belong to the next layer down, so a call through the
// table bypasses this layer's counting, rules and lost-device checks. The layer relies on that for
// its own acquires, presents and waits.
struct DeviceTable {
  VkDevice device = VK_NULL_HANDLE;
  PFN_vkGetDeviceProcAddr getDeviceProcAddr = nullptr;
  PFN_vkDestroyDevice destroyDevice = nullptr;
  PFN_vkAllocateMemory allocateMemory = nullptr;
  PFN_vkGetBufferMemoryRequirements getBufferMemoryRequirements = nullptr;
  PFN_vkGetBufferMemoryRequirements2 getBufferMemoryRequirements2 = nullptr;
  PFN_vkGetBufferMemoryRequirements2 getBufferMemoryRequirements2KHR = nullptr;
  PFN_vkGetImageMemoryRequirements getImageMemoryRequirements = nullptr;
  PFN_vkGetImageMemoryRequirements2 getImageMemoryRequirements2 = nullptr;
  PFN_vkGetImageMemoryRequirements2 getImageMemoryRequirements2KHR = nullptr;
  PFN_vkGetDeviceBufferMemoryRequirements getDeviceBufferMemoryRequirements = nullptr;
  PFN_vkGetDeviceBufferMemoryRequirements getDeviceBufferMemoryRequirementsKHR = nullptr;
  PFN_vkGetDeviceImageMemoryRequirements getDeviceImageMemoryRequirements = nullptr;
  PFN_vkGetDeviceImageMemoryRequirements getDeviceImageMemoryRequirementsKHR = nullptr;
  PFN_vkAcquireNextImageKHR acquireNextImage = nullptr;
  PFN_vkAcquireNextImage2KHR acquireNextImage2 = nullptr;
  PFN_vkQueuePresentKHR queuePresent = nullptr;
  PFN_vkCreateSwapchainKHR createSwapchain = nullptr;
  PFN_vkDestroySwapchainKHR destroySwapchain = nullptr;
  // This one and the create, reset and destroy functions of fences have no hook. They are loaded
  // for the layer's own use: counting a new swapchain's images and running the fence it acquires
  // with.
  PFN_vkGetSwapchainImagesKHR getSwapchainImages = nullptr;
  PFN_vkCreateFence createFence = nullptr;
  PFN_vkResetFences resetFences = nullptr;
  PFN_vkDestroyFence destroyFence = nullptr;
  PFN_vkDestroySemaphore destroySemaphore = nullptr;
  PFN_vkQueueSubmit queueSubmit = nullptr;
  PFN_vkQueueSubmit2 queueSubmit2 = nullptr;
  PFN_vkQueueSubmit2 queueSubmit2KHR = nullptr;
  PFN_vkQueueWaitIdle queueWaitIdle = nullptr;
  PFN_vkDeviceWaitIdle deviceWaitIdle = nullptr;
  PFN_vkWaitForFences waitForFences = nullptr;
  PFN_vkGetFenceStatus getFenceStatus = nullptr;
  PFN_vkGetQueryPoolResults getQueryPoolResults = nullptr;
  PFN_vkGetSwapchainStatusKHR getSwapchainStatus = nullptr;
  PFN_vkWaitSemaphores waitSemaphores = nullptr;
  PFN_vkWaitSemaphores waitSemaphoresKHR = nullptr;
  PFN_vkGetSemaphoreCounterValue getSemaphoreCounterValue = nullptr;
  PFN_vkGetSemaphoreCounterValue getSemaphoreCounterValueKHR = nullptr;
  PFN_vkGetDeviceQueue getDeviceQueue = nullptr;
  PFN_vkGetDeviceQueue2 getDeviceQueue2 = nullptr;
  PFN_vkCreateRenderPass createRenderPass = nullptr;
  PFN_vkCreateFramebuffer createFramebuffer = nullptr;
  PFN_vkCreateImageView createImageView = nullptr;
  PFN_vkBeginCommandBuffer beginCommandBuffer = nullptr;
  PFN_vkResetCommandBuffer resetCommandBuffer = nullptr;
  PFN_vkFreeCommandBuffers freeCommandBuffers = nullptr;
  PFN_vkCmdBeginRenderPass cmdBeginRenderPass = nullptr;
  PFN_vkCmdEndRenderPass cmdEndRenderPass = nullptr;
  PFN_vkCmdPipelineBarrier cmdPipelineBarrier = nullptr;
  PFN_vkCmdCopyImageToBuffer cmdCopyImageToBuffer = nullptr;
  PFN_vkCmdCopyImage cmdCopyImage = nullptr;
  PFN_vkCmdBlitImage cmdBlitImage = nullptr;
  // A queue of the device, for the layer's own submissions (the first the program asked for).
  VkQueue queue = VK_NULL_HANDLE;
  // discrete: the memory the device shows and the driver types behind it.
  bool discrete = false;
  // Left empty unless `discrete` is set. It comes from the same discreteMemory computation as the
  // answer to the memory queries, so a type index the program picked from that answer can be used
  // as an index into `driverType`.
  MemoryLayout memory;
};

// A semaphore that a present waits on is in use until the presentation engine has finished with
// it, and nothing but the return of that present's image tells when that is: no fence covers a
// present. So it may be signalled again (by a submission) only after one of the images of that
// present has been acquired again, or its swapchain destroyed; a semaphore chosen per frame slot
// rather than per image breaks this as soon as the images do not come back in the slots' order.
// Newer validation layers report it; a driver that presents at once never shows the fault.
struct PresentedImage {
  // An index alone does not name an image, as each swapchain numbers its images from 0; both
  // members have to match before an acquisition releases a semaphore.
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  uint32_t index = 0;
};
using PresentWaits = std::unordered_map<VkSemaphore, std::vector<PresentedImage>>;

// The order in which images come back (PresentOrder.h), without which the rule above could never
// fail on this driver. The layer takes images through the driver with a fence of its own, and
// gives the images it holds back by presenting them again, unchanged, just before the program's
// next present to that swapchain, so the picture shown last is still the program's.
struct SwapchainOrder {
  // `presented` and `withProgram` have one entry per swapchain image, indexed by the image index;
  // `held` lists the images the layer has taken from the driver and not yet given back.
  PresentOrder order;
  // Made unsignalled by CreateSwapchainKHR, destroyed by DestroySwapchainKHR, and reset after each
  // use in steerAcquisition, because Vulkan accepts only an unsignalled fence in an acquire.
  VkFence fence = VK_NULL_HANDLE;
};

// What the layout rule needs of a command buffer being recorded.
struct Recording {
  // Collects the effects of render passes, barriers and copies in the order they are recorded, and
  // remembers a refused copy until the command buffer is begun or reset again.
  CommandBufferLayouts layouts;
  VkRenderPass renderPass = VK_NULL_HANDLE; // of the render pass begun last
  VkFramebuffer framebuffer = VK_NULL_HANDLE;
};

// Everything the layer keeps, behind one lock. The counters are per process: the program
// creates one instance and one device, and a test counts calls from the start of the run.
struct State {
  // Not recursive. settings(), active(), trace(), deviceOf(), instanceOf() and isLost() take it
  // themselves, so calling one of them with the lock held would deadlock. Functions therefore copy
  // what they need inside a small scope and trace afterwards, and they call the driver with the
  // lock released.
  std::mutex mutex;
  Settings settings;
  std::unordered_map<void*, InstanceTable> instances; // instances and their physical devices
  std::unordered_map<void*, DeviceTable> devices;     // devices and their queues
  // Counts each vkAllocateMemory call of the program, the one made to fail included.
  uint64_t allocations = 0;
  // Counts the program's acquires only. The extra images that steerAcquisition takes go straight
  // to the driver and leave this number alone, so the frame settings keep their meaning whatever
  // the steering does.
  uint64_t acquisitions = 0;
  // Likewise the program's presents only; those of releaseHeld are not counted.
  uint64_t presents = 0;
  // Shared by acquisitions and presents, so both together lead up to the next minimised window.
  uint64_t outOfDateEvents = 0;
  // How many of the coming capability queries still report a zero extent; editSurfaceCapabilities
  // counts it down.
  uint32_t minimisedQueries = 0;
  // Set by loseOnSubmit and not cleared again, so from then on submissions, acquires, presents and
  // the hooked waits all report the loss.
  bool lost = false;
  PresentWaits presentWaits; // semaphores presents wait on, until their images come back
  std::unordered_map<VkSwapchainKHR, SwapchainOrder> swapchains;
  uint64_t programPresents = 0; // the stamp of PresentOrder::presented
  // The layout rule's objects. A handle created again replaces what its earlier object left.
  std::unordered_map<VkRenderPass, PassEnd> renderPasses;
  std::unordered_map<VkFramebuffer, std::vector<VkImageView>> framebuffers;
  // Needed because framebuffers name views while barriers and copies name images; this is the link
  // between the two.
  std::unordered_map<VkImageView, VkImage> imageViews;
  std::unordered_map<VkCommandBuffer, Recording> recordings;
};

// A function-local static is built at first use, and C++ makes that construction safe when several
// threads arrive at once. No entry point depends on the order in which the library's globals are
// initialised.
State& state() {
  static State s;
  return s;
}

// Dispatchable handles start with the loader's dispatch table pointer, shared by an instance
// and its physical devices, and by a device and its queues.
void* dispatchKey(const void* handle) {
  // Command buffers carry their device's pointer as well, which is why deviceOf accepts them. The
  // handle must not be null, as it is dereferenced here, and it must be dispatchable: swapchains,
  // semaphores, images and the like have no such pointer and need a device or queue handle beside
  // them.
  return *static_cast<void* const*>(handle);
}

// Returns a copy, so that the caller can call into the driver without holding the lock and without
// a reference into a map that another thread may change. An unknown handle gives a table of null
// pointers.
InstanceTable instanceOf(const void* handle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const auto found = s.instances.find(dispatchKey(handle));
  return found != s.instances.end() ? found->second : InstanceTable{};
}

// Works like instanceOf for devices, queues and command buffers. Because the result is a snapshot,
// a queue noted after the call does not show up in it.
DeviceTable deviceOf(const void* handle) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const auto found = s.devices.find(dispatchKey(handle));
  return found != s.devices.end() ? found->second : DeviceTable{};
}

// Written only by CreateInstance; read as a copy, since another thread may be creating an
// instance.
Settings settings() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.settings;
}

bool active(uint32_t profile) {
  // `profile` is used as a mask: with several bits in it, one active profile among them is enough.
  return (settings().profiles & profile) != 0;
}

// Zero stands for a setting that was not given. As the defaults are not zero either, the result
// can be used as a divisor, which countAcquisition and countPresent do.
uint64_t orDefault(uint64_t value, uint64_t fallback) {
  return value != 0 ? value : fallback;
}

[[gnu::format(printf, 1, 2)]] void trace(const char* format, ...) {
  // Takes the lock, so trace must be called after the caller has released it.
  if (!settings().trace) {
    return;
  }
  // vsnprintf cuts a longer message off at 255 characters and still terminates it.
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof(line), format, arguments);
  va_end(arguments);
  // The whole line goes out in one call, so that lines traced by different threads are not mixed
  // within each other.
  std::fprintf(stderr, "simulated device: %s\n", line);
}

// `name` must be the function whose type `Function` is: the cast accepts any pointer, and a
// mismatch would only show when the entry is called. A name the getter does not know leaves null
// in the table.
template <typename Function, typename Getter, typename Handle>
void load(Function& function, Getter getter, Handle handle, const char* name) {
  function = reinterpret_cast<Function>(getter(handle, name));
}

// The loader's link structure in a create-info chain.
template <typename Info> Info* findLinkInfo(const void* chain, VkStructureType type) {
  for (auto* item = static_cast<const VkBaseInStructure*>(chain); item != nullptr;
       item = item->pNext) {
    auto* info = reinterpret_cast<const Info*>(item);
    // The type alone is not enough, as the loader puts several structures of the same type in one
    // chain, for instance one with a callback, and tells them apart by `function`. That member is
    // read only after the type matched; in another structure it would be unrelated bytes.
    if (item->sType == type && info->function == VK_LAYER_LINK_INFO) {
      // The chain is const to the application, but the layer has to advance `pLayerInfo` in this
      // structure before it calls the next one.
      return const_cast<Info*>(info);
    }
  }
  return nullptr;
}

// Returns the first structure of that type, or null when there is none or the chain is empty. The
// caller has to pair `Struct` with the matching `type`, as nothing checks it here.
template <typename Struct> const Struct* findInChain(const void* chain, VkStructureType type) {
  for (auto* item = static_cast<const VkBaseInStructure*>(chain); item != nullptr;
       item = item->pNext) {
    if (item->sType == type) {
      return reinterpret_cast<const Struct*>(item);
    }
  }
  return nullptr;
}

// --- Faults -----------------------------------------------------------------------------------

enum class Fault { None, OutOfDate, Suboptimal, Lost };

// Called with the lock held after an out-of-date result was decided.
void countOutOfDateEvent(State& s) {
  // The events 3, 6, 9 and so on start a minimised window. The counter is set rather than added
  // to, so an event that comes before the earlier queries are used up starts again at three.
  if (++s.outOfDateEvents % kMinimiseEvery == 0) {
    s.minimisedQueries = kMinimisedQueries;
  }
}

// Decides the fate of an acquire before the driver is asked. An acquire on a lost device is not
// counted; any other is, in every profile, because the lost-device profile measures its frame with
// the same number.
Fault countAcquisition() {
  State& s = state();
  uint64_t number = 0;
  bool outOfDate = false;
  {
    std::lock_guard lock(s.mutex);
    if (s.lost) {
      return Fault::Lost;
    }
    number = ++s.acquisitions;
    const uint64_t period = orDefault(s.settings.frame, kDefaultOutOfDatePeriod);
    // With a period of 5, number 10 gives 10 % 5 == 0 and fails, and number 11 gives 1 and goes on
    // to the driver. A period of 1 fails every acquire.
    outOfDate = (s.settings.profiles & kOutOfDate) && number % period == 0;
    if (outOfDate) {
      countOutOfDateEvent(s);
    }
  }
  trace("acquire %" PRIu64 "%s", number, outOfDate ? " -> out of date" : "");
  return outOfDate ? Fault::OutOfDate : Fault::None;
}

// Called after the driver has presented, with its result. The present is counted in any case, but
// a fault is put only on top of a success code: a real error from the driver has to reach the
// program unchanged.
Fault countPresent(VkResult driverResult) {
  State& s = state();
  uint64_t number = 0;
  Fault fault = Fault::None;
  {
    std::lock_guard lock(s.mutex);
    number = ++s.presents;
    const uint64_t period = orDefault(s.settings.frame, kDefaultOutOfDatePeriod);
    if ((s.settings.profiles & kOutOfDate) && driverResult >= 0) {
      if (number % period == 0) {
        fault = Fault::OutOfDate;
        countOutOfDateEvent(s);
      } else if (number % period == 2) {
        fault = Fault::Suboptimal;
      }
    }
  }
  trace("present %" PRIu64 "%s", number,
        fault == Fault::OutOfDate    ? " -> out of date"
        : fault == Fault::Suboptimal ? " -> suboptimal"
                                     : "");
  return fault;
}

bool isLost() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.lost;
}

// A submission: the device is lost from the first one once the acquisitions reached the frame.
// The work submitted before is finished first, as nothing runs on a lost device.
bool loseOnSubmit(const void* queue) {
  State& s = state();
  uint64_t acquisitions = 0;
  {
    std::lock_guard lock(s.mutex);
    if (s.lost) {
      return true;
    }
    acquisitions = s.acquisitions;
    // With the default of 60, submissions go through while 59 acquisitions have been counted, and
    // the first one after the sixtieth is refused.
    if (!(s.settings.profiles & kLostDevice) ||
        acquisitions < orDefault(s.settings.frame, kDefaultLostFrame)) {
      return false;
    }
    // Set under the same lock as the test above, so one thread alone gets past it and does the
    // waiting below. Other threads already see a lost device.
    s.lost = true;
  }
  const DeviceTable table = deviceOf(queue);
  // Called through the table and not through the layer's own vkDeviceWaitIdle, which would report
  // the loss at once instead of waiting.
  table.deviceWaitIdle(table.device);
  trace("device lost at acquisition %" PRIu64, acquisitions);
  return true;
}

// --- Presentation semaphores ------------------------------------------------------------------

void notePresent(const VkPresentInfoKHR& info) {
  std::vector<PresentedImage> images;
  for (uint32_t i = 0; i < info.swapchainCount; ++i) {
    images.push_back({info.pSwapchains[i], info.pImageIndices[i]});
  }
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (uint32_t i = 0; i < info.waitSemaphoreCount; ++i) {
    // Replaces what an earlier present left for the same semaphore; the latest present is the one
    // that counts.
    s.presentWaits[info.pWaitSemaphores[i]] = images;
  }
}

// Releases the semaphores of the presents for which `keep` is false for one of their images.
template <typename Keep> void releasePresentWaits(Keep keep) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (auto it = s.presentWaits.begin(); it != s.presentWaits.end();) {
    bool released = false;
    for (const PresentedImage& image : it->second) {
      // One image that is back is enough: it shows that the presentation engine got past this
      // present, even if the present's other images are still out.
      released = released || !keep(image);
    }
    // erase returns the following element. Advancing the old iterator after the erase would be
    // undefined behaviour.
    it = released ? s.presentWaits.erase(it) : std::next(it);
  }
}

// If a semaphore was waited on by the present of image 1, acquiring image 1 of that swapchain
// removes its entry, while acquiring image 2, or image 1 of another swapchain, keeps it.
void noteAcquired(VkSwapchainKHR swapchain, uint32_t index) {
  releasePresentWaits([&](const PresentedImage& image) {
    return image.swapchain != swapchain || image.index != index;
  });
}

// A submission that signals a semaphore a present may still wait on: one message on standard
// error, and the caller fails the call without passing it on.
bool signalsPresentWait(const char* call, const char* rule, const char* signal, uint32_t submit,
                        uint32_t index, VkSemaphore semaphore) {
  std::vector<PresentedImage> images;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto found = s.presentWaits.find(semaphore);
    // The usual case: no present is known to wait on this semaphore, or its image has come back
    // since.
    if (found == s.presentWaits.end()) {
      return false;
    }
    // Copied so that the message is written after the lock is released. The list has at least one
    // element, as Vulkan requires a present to name a swapchain, and so front() below is valid;
    // the message names that first image only.
    images = found->second;
  }
  std::fprintf(stderr,
               "simulated device: Validation Error: [ %s ] %s: pSubmits[%" PRIu32 "].%s[%" PRIu32
               "] signals semaphore %p, which a present may still wait on: image %" PRIu32
               " of swapchain %p was presented with it and has not been acquired since. A "
               "semaphore a present waits on may be signalled again only after that image has "
               "been acquired again (one semaphore per swapchain image).\n",
               rule, call, submit, signal, index, reinterpret_cast<void*>(semaphore),
               images.front().index, reinterpret_cast<void*>(images.front().swapchain));
  return true;
}

// Goes through the signal semaphores of all batches before anything reaches the driver, so a
// refused call submits none of its batches. It stops at the first offence, which gives one message
// per call.
bool signalsPresentWait(uint32_t count, const VkSubmitInfo* submits) {
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t j = 0; j < submits[i].signalSemaphoreCount; ++j) {
      if (signalsPresentWait("vkQueueSubmit", "VUID-vkQueueSubmit-pSignalSemaphores-00067",
                             "pSignalSemaphores", i, j, submits[i].pSignalSemaphores[j])) {
        return true;
      }
    }
  }
  return false;
}

// The same check for vkQueueSubmit2, where each semaphore sits in a structure of its own and the
// rule has another identifier.
bool signalsPresentWait(uint32_t count, const VkSubmitInfo2* submits) {
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t j = 0; j < submits[i].signalSemaphoreInfoCount; ++j) {
      if (signalsPresentWait("vkQueueSubmit2", "VUID-vkQueueSubmit2-semaphore-03868",
                             "pSignalSemaphoreInfos", i, j,
                             submits[i].pSignalSemaphoreInfos[j].semaphore)) {
        return true;
      }
    }
  }
  return false;
}

// --- Presentation order ------------------------------------------------------------------------

void hold(VkSwapchainKHR swapchain, const std::vector<uint32_t>& images) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const auto found = s.swapchains.find(swapchain);
  if (found != s.swapchains.end()) {
    std::vector<uint32_t>& held = found->second.order.held;
    held.insert(held.end(), images.begin(), images.end());
  }
}

// An image the layer took from the driver for the program's acquire, with the driver's result.
struct SteeredAcquisition {
  uint32_t index = 0;
  VkResult result = VK_SUCCESS;
};

// Before the program acquires from `swapchain`: takes images from the driver, and holds them, so
// that the program gets the one it presented longest ago. That one, when the driver hands it out
// meanwhile, is returned for the program's acquire. Steers only once the program has asked for
// a queue, on which that acquire's semaphore and fence are signalled (before that, nothing has
// been presented and there is nothing to steer).
std::optional<SteeredAcquisition> steerAcquisition(VkDevice device, VkSwapchainKHR swapchain) {
  // A copy, because steering calls into the driver, possibly several times, and the lock must not
  // be held meanwhile. The images that end up held are added to the shared list by hold()
  // afterwards.
  PresentOrder order;
  VkFence fence = VK_NULL_HANDLE;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto found = s.swapchains.find(swapchain);
    if (found == s.swapchains.end()) {
      // CreateSwapchainKHR makes no entry when it could not count the images or create the fence.
      // The acquire then goes to the driver as it stands.
      return std::nullopt;
    }
    order = found->second.order;
    fence = found->second.fence;
  }
  const DeviceTable t = deviceOf(device);
  if (t.queue == VK_NULL_HANDLE) {
    return std::nullopt;
  }
  VkResult result = VK_SUCCESS;
  // Each call of the lambda takes at most one image from the driver and returns its index, or
  // nothing when the driver has none to give at the moment.
  const Steering steering = steer(order, [&]() -> std::optional<uint32_t> {
    uint32_t index = 0;
    // No waiting: an image that is not idle now is simply not taken.
    result = t.acquireNextImage(device, swapchain, 0, VK_NULL_HANDLE, fence, &index);
    // Covers VK_NOT_READY, which a zero timeout gives when no image is idle, as well as real
    // errors. Nothing is reported from here: if no image was found for the program, acquire() asks
    // the driver itself and returns what it says.
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
      return std::nullopt;
    }
    // The driver may return an index before the image is really free; the fence tells when it is.
    // Since the wait is done here, the image can later be presented again or given to the program
    // without another wait on the driver's side.
    t.waitForFences(device, 1, &fence, VK_TRUE, UINT64_MAX);
    t.resetFences(device, 1, &fence);
    return index;
  });
  // Done before the early return below: these images have been taken from the driver whether or
  // not one was found for the program, and an image that is not listed would not be given back.
  hold(swapchain, steering.held);
  if (!steering.handToProgram) {
    return std::nullopt;
  }
  trace("image %" PRIu32 " of swapchain %p handed out while steering: the program's",
        *steering.handToProgram, reinterpret_cast<void*>(swapchain));
  return SteeredAcquisition{*steering.handToProgram, result};
}

// The program's acquire gets an image the layer already waited for: its semaphore and fence are
// signalled by an empty submission on the layer's queue.
VkResult signalAcquired(VkDevice device, VkSemaphore semaphore, VkFence fence) {
  // Vulkan wants at least one of the two in an acquire; without either there is nothing to signal
  // and no submission is made.
  if (semaphore == VK_NULL_HANDLE && fence == VK_NULL_HANDLE) {
    return VK_SUCCESS;
  }
  const DeviceTable t = deviceOf(device);
  VkSubmitInfo submit{};
  submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
  submit.signalSemaphoreCount = 1;
  submit.pSignalSemaphores = &semaphore;
  // With a fence alone the count is 0: Vulkan allows a submission without batches, and the fence
  // is then signalled once the earlier work on the queue is done. With a semaphore there is one
  // batch that does nothing but signal it. The call goes straight to the driver, so it cannot lose
  // the simulated device.
  return t.queueSubmit(t.queue, semaphore != VK_NULL_HANDLE ? 1 : 0, &submit, fence);
}

// Before the program presents to `swapchain`: gives back the images the layer holds.
void releaseHeld(VkQueue queue, VkSwapchainKHR swapchain) {
  std::vector<uint32_t> held;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto found = s.swapchains.find(swapchain);
    if (found == s.swapchains.end()) {
      return;
    }
    // Swapping empties the shared list and takes its contents in one step under the lock, so that
    // each held image is presented once, and the presents below run without the lock.
    held.swap(found->second.order.held);
  }
  const DeviceTable t = deviceOf(queue);
  for (uint32_t index : held) {
    // No wait semaphore is given, because the layer waited for the image when it acquired it and
    // nothing has been drawn to it since.
    VkPresentInfoKHR present{};
    present.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    present.swapchainCount = 1;
    present.pSwapchains = &swapchain;
    present.pImageIndices = &index;
    // Sent directly to the driver, so it is neither counted as a present nor stamped: in
    // `presented` the image keeps the number of the program's own last present, which is what the
    // order is decided by.
    t.queuePresent(queue, &present);
  }
}

// Called with true when the program gets an image and with false when it has presented it. It
// keeps both facts the steering works from: who has the image and when it was last presented.
void noteProgramImage(VkSwapchainKHR swapchain, uint32_t index, bool acquired) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const auto found = s.swapchains.find(swapchain);
  // A swapchain whose order is not tracked is passed over, and an index beyond the entries made at
  // creation is ignored rather than written out of bounds.
  if (found == s.swapchains.end() || index >= found->second.order.presented.size()) {
    return;
  }
  PresentOrder& order = found->second.order;
  order.withProgram[index] = acquired;
  if (!acquired) {
    // Incremented before use, so stamps start at 1 and the 0 set at creation stays free for an
    // image not presented yet. If the images 0, 1 and 2 carry the stamps 7, 5 and 6, image 1 is
    // the one presented longest ago.
    order.presented[index] = ++s.programPresents;
  }
}

// --- Layouts after a render pass -----------------------------------------------------------

VKAPI_ATTR VkResult VKAPI_CALL CreateRenderPass(VkDevice device, const VkRenderPassCreateInfo* info,
                                                const VkAllocationCallbacks* allocator,
                                                VkRenderPass* renderPass) {
  const VkResult result = deviceOf(device).createRenderPass(device, info, allocator, renderPass);
  if (result == VK_SUCCESS) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Described now because `info` and the arrays behind it belong to the program and need not
    // outlive this call, while the description is needed at each later vkCmdEndRenderPass.
    s.renderPasses[*renderPass] = describePass(*info);
  }
  return result;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateFramebuffer(VkDevice device,
                                                 const VkFramebufferCreateInfo* info,
                                                 const VkAllocationCallbacks* allocator,
                                                 VkFramebuffer* framebuffer) {
  const VkResult result = deviceOf(device).createFramebuffer(device, info, allocator, framebuffer);
  if (result == VK_SUCCESS) {
    std::vector<VkImageView> views;
    // An imageless framebuffer gets its views only when a render pass begins, and Vulkan ignores
    // `pAttachments` in this case, so it must not be read. The framebuffer is still entered, with
    // no views.
    if (!(info->flags & VK_FRAMEBUFFER_CREATE_IMAGELESS_BIT)) {
      views.assign(info->pAttachments, info->pAttachments + info->attachmentCount);
    }
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.framebuffers[*framebuffer] = std::move(views);
  }
  return result;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateImageView(VkDevice device, const VkImageViewCreateInfo* info,
                                               const VkAllocationCallbacks* allocator,
                                               VkImageView* view) {
  const VkResult result = deviceOf(device).createImageView(device, info, allocator, view);
  if (result == VK_SUCCESS) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Entered only on success, since `*view` has no meaning after a failed call.
    s.imageViews[*view] = info->image;
  }
  return result;
}

// Forgets layouts, render pass and any refused copy. Vulkan discards the old commands in both
// cases it is used for, so a command buffer whose copy was refused can be submitted again once it
// has been recorded anew.
void restartRecording(VkCommandBuffer commandBuffer) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.recordings[commandBuffer] = Recording{};
}

VKAPI_ATTR VkResult VKAPI_CALL BeginCommandBuffer(VkCommandBuffer commandBuffer,
                                                  const VkCommandBufferBeginInfo* info) {
  // Beginning a command buffer may reset it implicitly, without a call to vkResetCommandBuffer, so
  // the record has to be restarted here too.
  restartRecording(commandBuffer);
  return deviceOf(commandBuffer).beginCommandBuffer(commandBuffer, info);
}

VKAPI_ATTR VkResult VKAPI_CALL ResetCommandBuffer(VkCommandBuffer commandBuffer,
                                                  VkCommandBufferResetFlags flags) {
  restartRecording(commandBuffer);
  return deviceOf(commandBuffer).resetCommandBuffer(commandBuffer, flags);
}

VKAPI_ATTR void VKAPI_CALL FreeCommandBuffers(VkDevice device, VkCommandPool pool, uint32_t count,
                                              const VkCommandBuffer* commandBuffers) {
  deviceOf(device).freeCommandBuffers(device, pool, count, commandBuffers);
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (uint32_t i = 0; i < count; ++i) {
    // Keeps a later command buffer with the same handle value from inheriting a refusal. Null
    // elements, which Vulkan allows in this array, simply match nothing.
    s.recordings.erase(commandBuffers[i]);
  }
}

VKAPI_ATTR void VKAPI_CALL CmdBeginRenderPass(VkCommandBuffer commandBuffer,
                                              const VkRenderPassBeginInfo* info,
                                              VkSubpassContents contents) {
  deviceOf(commandBuffer).cmdBeginRenderPass(commandBuffer, info, contents);
  State& s = state();
  std::lock_guard lock(s.mutex);
  Recording& recording = s.recordings[commandBuffer];
  // Noted here because vkCmdEndRenderPass is told neither the pass nor the framebuffer. The
  // layouts change at the end of the pass, so nothing else is done yet.
  recording.renderPass = info->renderPass;
  recording.framebuffer = info->framebuffer;
}

VKAPI_ATTR void VKAPI_CALL CmdEndRenderPass(VkCommandBuffer commandBuffer) {
  deviceOf(commandBuffer).cmdEndRenderPass(commandBuffer);
  State& s = state();
  std::lock_guard lock(s.mutex);
  Recording& recording = s.recordings[commandBuffer];
  const auto pass = s.renderPasses.find(recording.renderPass);
  const auto framebuffer = s.framebuffers.find(recording.framebuffer);
  // Without the description of the pass or the views of the framebuffer the final layouts cannot
  // be matched to images, and the recorded layouts stay as they are.
  if (pass == s.renderPasses.end() || framebuffer == s.framebuffers.end()) {
    return;
  }
  std::vector<VkImage> images;
  for (VkImageView view : framebuffer->second) {
    const auto image = s.imageViews.find(view);
    // A null handle stands in for an unknown view, so that position i in `images` is still
    // attachment i of the render pass. Leaving it out would move the later images to the wrong
    // attachments.
    images.push_back(image != s.imageViews.end() ? image->second : VK_NULL_HANDLE);
  }
  recording.layouts.endRenderPass(recording.renderPass, pass->second, images);
}

VKAPI_ATTR void VKAPI_CALL CmdPipelineBarrier(
    VkCommandBuffer commandBuffer, VkPipelineStageFlags srcStages, VkPipelineStageFlags dstStages,
    VkDependencyFlags flags, uint32_t memoryBarrierCount, const VkMemoryBarrier* memoryBarriers,
    uint32_t bufferBarrierCount, const VkBufferMemoryBarrier* bufferBarriers,
    uint32_t imageBarrierCount, const VkImageMemoryBarrier* imageBarriers) {
  deviceOf(commandBuffer)
      .cmdPipelineBarrier(commandBuffer, srcStages, dstStages, flags, memoryBarrierCount,
                          memoryBarriers, bufferBarrierCount, bufferBarriers, imageBarrierCount,
                          imageBarriers);
  std::vector<VkImage> transitioned;
  for (uint32_t i = 0; i < imageBarrierCount; ++i) {
    // A barrier with equal layouts performs no transition, so its image is not listed. The source
    // stages are still passed on below, even when the list is empty.
    if (imageBarriers[i].oldLayout != imageBarriers[i].newLayout) {
      transitioned.push_back(imageBarriers[i].image);
    }
  }
  State& s = state();
  std::lock_guard lock(s.mutex);
  // The source stages go along because they decide what the barrier waits for: a transition at the
  // end of a render pass is ordered only if the barrier's first scope reaches it.
  s.recordings[commandBuffer].layouts.pipelineBarrier(srcStages, transitioned);
}

// A copy that reads `image` before a final layout transition is ordered: one message on standard
// error, and the submission of the command buffer fails. The copy is recorded all the same.
void checkCopySource(const char* call, VkCommandBuffer commandBuffer, VkImage image) {
  std::optional<PendingTransition> refused;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Asked under the lock, as it reads and may change the recording; the message is put together
    // and written after the lock is released.
    refused = s.recordings[commandBuffer].layouts.copyFrom(image);
  }
  if (refused) {
    std::fprintf(stderr, "simulated device: %s\n",
                 copyBeforeFinalLayoutMessage(call, commandBuffer, image, *refused).c_str());
  }
}

VKAPI_ATTR void VKAPI_CALL CmdCopyImageToBuffer(VkCommandBuffer commandBuffer, VkImage image,
                                                VkImageLayout layout, VkBuffer buffer,
                                                uint32_t regionCount,
                                                const VkBufferImageCopy* regions) {
  // The check comes first but does not stop the call: a vkCmd function returns nothing, so an
  // error can be reported to the program only by the submission later.
  checkCopySource("vkCmdCopyImageToBuffer", commandBuffer, image);
  deviceOf(commandBuffer)
      .cmdCopyImageToBuffer(commandBuffer, image, layout, buffer, regionCount, regions);
}

VKAPI_ATTR void VKAPI_CALL CmdCopyImage(VkCommandBuffer commandBuffer, VkImage source,
                                        VkImageLayout sourceLayout, VkImage destination,
                                        VkImageLayout destinationLayout, uint32_t regionCount,
                                        const VkImageCopy* regions) {
  // Only the source is checked, as the rule is about reading an image.
  checkCopySource("vkCmdCopyImage", commandBuffer, source);
  deviceOf(commandBuffer)
      .cmdCopyImage(commandBuffer, source, sourceLayout, destination, destinationLayout,
                    regionCount, regions);
}

VKAPI_ATTR void VKAPI_CALL CmdBlitImage(VkCommandBuffer commandBuffer, VkImage source,
                                        VkImageLayout sourceLayout, VkImage destination,
                                        VkImageLayout destinationLayout, uint32_t regionCount,
                                        const VkImageBlit* regions, VkFilter filter) {
  checkCopySource("vkCmdBlitImage", commandBuffer, source);
  deviceOf(commandBuffer)
      .cmdBlitImage(commandBuffer, source, sourceLayout, destination, destinationLayout,
                    regionCount, regions, filter);
}

// Uses find and not operator[], so asking about a command buffer that was never recorded leaves no
// entry behind.
bool refusedCopy(VkCommandBuffer commandBuffer) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const auto found = s.recordings.find(commandBuffer);
  return found != s.recordings.end() && found->second.layouts.refused();
}

// A submission of a command buffer with a refused copy fails (its message came at recording).
bool submitsRefusedCopy(uint32_t count, const VkSubmitInfo* submits) {
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t j = 0; j < submits[i].commandBufferCount; ++j) {
      if (refusedCopy(submits[i].pCommandBuffers[j])) {
        return true;
      }
    }
  }
  return false;
}

bool submitsRefusedCopy(uint32_t count, const VkSubmitInfo2* submits) {
  for (uint32_t i = 0; i < count; ++i) {
    for (uint32_t j = 0; j < submits[i].commandBufferInfoCount; ++j) {
      if (refusedCopy(submits[i].pCommandBufferInfos[j].commandBuffer)) {
        return true;
      }
    }
  }
  return false;
}

// --- Instance -----------------------------------------------------------------------------------

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance instance, const char* name);
// Declared ahead because GetInstanceProcAddr hands out this function but is defined before it.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name);

// Runs as one link of the loader's chain: find the layer's link, move the chain on, let the next
// layer create the instance, then fill the table from it. The settings and the table are stored
// only when all of that succeeded.
VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* createInfo,
                                              const VkAllocationCallbacks* allocator,
                                              VkInstance* instance) {
  auto* link = findLinkInfo<VkLayerInstanceCreateInfo>(
      createInfo->pNext, VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO);
  // Without a link there is no next layer to call; this is the case when the function was not
  // reached through the loader.
  if (link == nullptr || link->u.pLayerInfo == nullptr) {
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  Settings read;
  std::string error;
  // Read before the next layer is called, so that a malformed setting fails the creation with no
  // instance left to destroy.
  if (!readSettings(read, error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  // Has to be read before the next line moves the link on, after which `pLayerInfo` describes the
  // layer below.
  const PFN_vkGetInstanceProcAddr next = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
  // Each layer takes the front element. If it were left in place, the next layer would find this
  // layer's link, whose next function is its own, and call itself without end.
  link->u.pLayerInfo = link->u.pLayerInfo->pNext;
  // vkCreateInstance is looked up with a null instance, since no instance exists yet.
  const auto create =
      reinterpret_cast<PFN_vkCreateInstance>(next(VK_NULL_HANDLE, "vkCreateInstance"));
  if (create == nullptr) {
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  const VkResult result = create(createInfo, allocator, instance);
  if (result != VK_SUCCESS) {
    return result;
  }

  InstanceTable t;
  t.instance = *instance;
  t.getInstanceProcAddr = next;
  // From here on the lookups use the new instance. `next` is the function of the layer below, so
  // the pointers lead past this layer and a wrapper cannot end up calling itself.
  load(t.destroyInstance, next, *instance, "vkDestroyInstance");
  load(t.enumerateDeviceExtensionProperties, next, *instance,
       "vkEnumerateDeviceExtensionProperties");
  load(t.getFeatures, next, *instance, "vkGetPhysicalDeviceFeatures");
  load(t.getFeatures2, next, *instance, "vkGetPhysicalDeviceFeatures2");
  load(t.getFeatures2KHR, next, *instance, "vkGetPhysicalDeviceFeatures2KHR");
  load(t.getProperties, next, *instance, "vkGetPhysicalDeviceProperties");
  load(t.getProperties2, next, *instance, "vkGetPhysicalDeviceProperties2");
  load(t.getProperties2KHR, next, *instance, "vkGetPhysicalDeviceProperties2KHR");
  load(t.getQueueFamilyProperties, next, *instance, "vkGetPhysicalDeviceQueueFamilyProperties");
  load(t.getQueueFamilyProperties2, next, *instance, "vkGetPhysicalDeviceQueueFamilyProperties2");
  load(t.getQueueFamilyProperties2KHR, next, *instance,
       "vkGetPhysicalDeviceQueueFamilyProperties2KHR");
  load(t.getMemoryProperties, next, *instance, "vkGetPhysicalDeviceMemoryProperties");
  load(t.getMemoryProperties2, next, *instance, "vkGetPhysicalDeviceMemoryProperties2");
  load(t.getMemoryProperties2KHR, next, *instance, "vkGetPhysicalDeviceMemoryProperties2KHR");
  load(t.getSurfacePresentModes, next, *instance, "vkGetPhysicalDeviceSurfacePresentModesKHR");
  load(t.getSurfaceCapabilities, next, *instance, "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
  load(t.getSurfaceCapabilities2, next, *instance, "vkGetPhysicalDeviceSurfaceCapabilities2KHR");
  load(t.getSurfaceCapabilities2EXT, next, *instance, "vkGetPhysicalDeviceSurfaceCapabilities2EXT");

  State& s = state();
  std::lock_guard lock(s.mutex);
  // The settings are shared by the whole process: the instance created last decides them.
  s.settings = read;
  s.instances[dispatchKey(*instance)] = t;
  return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance instance,
                                           const VkAllocationCallbacks* allocator) {
  // Vulkan allows destroying a null handle, and the table lookup would dereference it.
  if (instance == VK_NULL_HANDLE) {
    return;
  }
  const InstanceTable t = instanceOf(instance);
  t.destroyInstance(instance, allocator);
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.instances.erase(dispatchKey(instance));
}

VKAPI_ATTR VkResult VKAPI_CALL
EnumerateDeviceExtensionProperties(VkPhysicalDevice physicalDevice, const char* layerName,
                                   uint32_t* count, VkExtensionProperties* properties) {
  // The loader may ask a layer for its own extensions by name; this one has none. Any other name,
  // or null for the driver's own extensions, is passed down.
  if (layerName != nullptr && std::strcmp(layerName, kLayerName) == 0) {
    *count = 0;
    return VK_SUCCESS;
  }
  return instanceOf(physicalDevice)
      .enumerateDeviceExtensionProperties(physicalDevice, layerName, count, properties);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFeatures(VkPhysicalDevice physicalDevice,
                                                     VkPhysicalDeviceFeatures* features) {
  instanceOf(physicalDevice).getFeatures(physicalDevice, features);
  // The driver fills the structure first and the edit then works on its answer in place.
  // CreateDevice applies the same edit before it checks the requested features, so what is
  // reported here and what is accepted there agree.
  if (active(kMinimum)) {
    applyMinimumFeatures(*features);
  }
}

// The core function and its KHR alias share a wrapper; Next picks the one called.
template <auto Next>
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceFeatures2(VkPhysicalDevice physicalDevice,
                                                      VkPhysicalDeviceFeatures2* features) {
  (instanceOf(physicalDevice).*Next)(physicalDevice, features);
  // Only the core features are edited; structures chained to `pNext` keep the driver's answers.
  if (active(kMinimum)) {
    applyMinimumFeatures(features->features);
  }
}

// Touches the limits and the sparse properties alone, so the device's name, type, versions and
// identifiers remain those of the driver.
void applyMinimumProperties(VkPhysicalDeviceProperties& properties) {
  applyMinimumLimits(properties.limits);
  applyMinimumSparseProperties(properties.sparseProperties);
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties(VkPhysicalDevice physicalDevice,
                                                       VkPhysicalDeviceProperties* properties) {
  instanceOf(physicalDevice).getProperties(physicalDevice, properties);
  if (active(kMinimum)) {
    applyMinimumProperties(*properties);
  }
}

template <auto Next>
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceProperties2(VkPhysicalDevice physicalDevice,
                                                        VkPhysicalDeviceProperties2* properties) {
  (instanceOf(physicalDevice).*Next)(physicalDevice, properties);
  if (active(kMinimum)) {
    applyMinimumProperties(properties->properties);
  }
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties(
    VkPhysicalDevice physicalDevice, uint32_t* count, VkQueueFamilyProperties* families) {
  instanceOf(physicalDevice).getQueueFamilyProperties(physicalDevice, count, families);
  // In the first of the usual two calls `families` is null and only the count is asked for. In the
  // second, `*count` has become the number of entries the driver wrote, and only those may be
  // edited.
  if (families != nullptr && active(kMinimum)) {
    for (uint32_t i = 0; i < *count; ++i) {
      applyMinimumQueueFamily(families[i]);
    }
  }
}

template <auto Next>
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceQueueFamilyProperties2(
    VkPhysicalDevice physicalDevice, uint32_t* count, VkQueueFamilyProperties2* families) {
  (instanceOf(physicalDevice).*Next)(physicalDevice, count, families);
  if (families != nullptr && active(kMinimum)) {
    for (uint32_t i = 0; i < *count; ++i) {
      applyMinimumQueueFamily(families[i].queueFamilyProperties);
    }
  }
}

VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceMemoryProperties(
    VkPhysicalDevice physicalDevice, VkPhysicalDeviceMemoryProperties* memory) {
  instanceOf(physicalDevice).getMemoryProperties(physicalDevice, memory);
  // The driver's list is the input of the layout and is then replaced by it, types and heaps
  // together. AllocateMemory translates the indices of this new list back to the driver's.
  if (active(kDiscrete)) {
    *memory = discreteMemory(*memory).properties;
  }
}

template <auto Next>
VKAPI_ATTR void VKAPI_CALL GetPhysicalDeviceMemoryProperties2(
    VkPhysicalDevice physicalDevice, VkPhysicalDeviceMemoryProperties2* memory) {
  (instanceOf(physicalDevice).*Next)(physicalDevice, memory);
  if (active(kDiscrete)) {
    memory->memoryProperties = discreteMemory(memory->memoryProperties).properties;
  }
}

VKAPI_ATTR VkResult VKAPI_CALL
GetPhysicalDeviceSurfacePresentModesKHR(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                                        uint32_t* count, VkPresentModeKHR* modes) {
  const InstanceTable t = instanceOf(physicalDevice);
  if (!active(kFifo)) {
    return t.getSurfacePresentModes(physicalDevice, surface, count, modes);
  }
  // Asked of the driver all the same, for its errors (a lost surface, say).
  uint32_t driverCount = 0;
  // Without an array the driver reports only a count, which is not used. A positive code is no
  // error, so only negative results end the call.
  const VkResult result = t.getSurfacePresentModes(physicalDevice, surface, &driverCount, nullptr);
  if (result < 0) {
    return result;
  }
  if (modes == nullptr) {
    *count = 1;
    return VK_SUCCESS;
  }
  // Vulkan's convention for an array that is too small: nothing is written, the count stays 0, and
  // VK_INCOMPLETE says there was more.
  if (*count == 0) {
    return VK_INCOMPLETE;
  }
  modes[0] = VK_PRESENT_MODE_FIFO_KHR;
  *count = 1;
  return VK_SUCCESS;
}

// Both capability structures have the same members.
template <typename Capabilities> void editSurfaceCapabilities(Capabilities& capabilities) {
  // The image counts are changed whenever the profile is active, while the extent below depends on
  // a countdown; the two are independent of each other.
  if (active(kFifo)) {
    applyFifoImageCounts(capabilities.minImageCount, capabilities.maxImageCount);
  }
  bool minimised = false;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // Each query uses one up. After every third out-of-date event, three queries in a row get no
    // extent and the fourth gets the real one again.
    if (s.minimisedQueries > 0) {
      --s.minimisedQueries;
      minimised = true;
    }
  }
  if (minimised) {
    // On Windows a minimised window reports this extent, and no swapchain can be made for it, so
    // the program has to wait and ask again. The other members keep the driver's values.
    capabilities.currentExtent = {0, 0};
    trace("surface capabilities -> no extent (minimised window)");
  }
}

VKAPI_ATTR VkResult VKAPI_CALL GetPhysicalDeviceSurfaceCapabilitiesKHR(
    VkPhysicalDevice physicalDevice, VkSurfaceKHR surface, VkSurfaceCapabilitiesKHR* capabilities) {
  const VkResult result =
      instanceOf(physicalDevice).getSurfaceCapabilities(physicalDevice, surface, capabilities);
  // A failed query has nothing to edit, and it does not use up one of the minimised answers
  // either.
  if (result == VK_SUCCESS) {
    editSurfaceCapabilities(*capabilities);
  }
  return result;
}

VKAPI_ATTR VkResult VKAPI_CALL GetPhysicalDeviceSurfaceCapabilities2KHR(
    VkPhysicalDevice physicalDevice, const VkPhysicalDeviceSurfaceInfo2KHR* surfaceInfo,
    VkSurfaceCapabilities2KHR* capabilities) {
  const VkResult result =
      instanceOf(physicalDevice).getSurfaceCapabilities2(physicalDevice, surfaceInfo, capabilities);
  if (result == VK_SUCCESS) {
    editSurfaceCapabilities(capabilities->surfaceCapabilities);
  }
  return result;
}

VKAPI_ATTR VkResult VKAPI_CALL
GetPhysicalDeviceSurfaceCapabilities2EXT(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface,
                                         VkSurfaceCapabilities2EXT* capabilities) {
  const VkResult result =
      instanceOf(physicalDevice).getSurfaceCapabilities2EXT(physicalDevice, surface, capabilities);
  if (result == VK_SUCCESS) {
    editSurfaceCapabilities(*capabilities);
  }
  return result;
}

// --- Device -------------------------------------------------------------------------------------

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice physicalDevice,
                                            const VkDeviceCreateInfo* createInfo,
                                            const VkAllocationCallbacks* allocator,
                                            VkDevice* device) {
  auto* link = findLinkInfo<VkLayerDeviceCreateInfo>(createInfo->pNext,
                                                     VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO);
  if (link == nullptr || link->u.pLayerInfo == nullptr) {
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  // Found through the physical device, which shares its instance's dispatch pointer.
  const InstanceTable instance = instanceOf(physicalDevice);
  const Settings current = settings();

  // A real device refuses a feature it does not offer.
  if (current.profiles & kMinimum) {
    VkPhysicalDeviceFeatures offered{};
    // Asked through the table, which gives the driver's real features; the edit after it then
    // produces the same set the program was shown.
    instance.getFeatures(physicalDevice, &offered);
    applyMinimumFeatures(offered);
    const auto* features2 = findInChain<VkPhysicalDeviceFeatures2>(
        createInfo->pNext, VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    // Features can be requested in two ways, through `pEnabledFeatures` or through a
    // VkPhysicalDeviceFeatures2 in the chain, and both are checked. Either may be absent. A
    // refusal comes before the chain is advanced, so nothing has been created at that point.
    if ((createInfo->pEnabledFeatures != nullptr &&
         !featuresOffered(*createInfo->pEnabledFeatures, offered)) ||
        (features2 != nullptr && !featuresOffered(features2->features, offered))) {
      return VK_ERROR_FEATURE_NOT_PRESENT;
    }
  }

  // Both next functions are taken from the link before it is advanced: the instance-level one to
  // find vkCreateDevice, the device-level one to fill the table.
  const PFN_vkGetInstanceProcAddr nextInstanceProcAddr =
      link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
  const PFN_vkGetDeviceProcAddr next = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
  // As in CreateInstance, the next layer must find its own link at the front.
  link->u.pLayerInfo = link->u.pLayerInfo->pNext;
  const auto create = reinterpret_cast<PFN_vkCreateDevice>(
      nextInstanceProcAddr(instance.instance, "vkCreateDevice"));
  if (create == nullptr) {
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  const VkResult result = create(physicalDevice, createInfo, allocator, device);
  if (result != VK_SUCCESS) {
    return result;
  }

  DeviceTable t;
  const VkDevice d = *device;
  t.device = d;
  t.getDeviceProcAddr = next;
  // Looked up with the device and the next layer's function, so these pointers lead past this
  // layer. Functions of a newer Vulkan version or of an extension that is not enabled come back
  // null; GetDeviceProcAddr offers no hook for those.
  load(t.destroyDevice, next, d, "vkDestroyDevice");
  load(t.allocateMemory, next, d, "vkAllocateMemory");
  load(t.getBufferMemoryRequirements, next, d, "vkGetBufferMemoryRequirements");
  load(t.getBufferMemoryRequirements2, next, d, "vkGetBufferMemoryRequirements2");
  load(t.getBufferMemoryRequirements2KHR, next, d, "vkGetBufferMemoryRequirements2KHR");
  load(t.getImageMemoryRequirements, next, d, "vkGetImageMemoryRequirements");
  load(t.getImageMemoryRequirements2, next, d, "vkGetImageMemoryRequirements2");
  load(t.getImageMemoryRequirements2KHR, next, d, "vkGetImageMemoryRequirements2KHR");
  load(t.getDeviceBufferMemoryRequirements, next, d, "vkGetDeviceBufferMemoryRequirements");
  load(t.getDeviceBufferMemoryRequirementsKHR, next, d, "vkGetDeviceBufferMemoryRequirementsKHR");
  load(t.getDeviceImageMemoryRequirements, next, d, "vkGetDeviceImageMemoryRequirements");
  load(t.getDeviceImageMemoryRequirementsKHR, next, d, "vkGetDeviceImageMemoryRequirementsKHR");
  load(t.acquireNextImage, next, d, "vkAcquireNextImageKHR");
  load(t.acquireNextImage2, next, d, "vkAcquireNextImage2KHR");
  load(t.queuePresent, next, d, "vkQueuePresentKHR");
  load(t.createSwapchain, next, d, "vkCreateSwapchainKHR");
  load(t.destroySwapchain, next, d, "vkDestroySwapchainKHR");
  load(t.getSwapchainImages, next, d, "vkGetSwapchainImagesKHR");
  load(t.createFence, next, d, "vkCreateFence");
  load(t.resetFences, next, d, "vkResetFences");
  load(t.destroyFence, next, d, "vkDestroyFence");
  load(t.destroySemaphore, next, d, "vkDestroySemaphore");
  load(t.queueSubmit, next, d, "vkQueueSubmit");
  load(t.queueSubmit2, next, d, "vkQueueSubmit2");
  load(t.queueSubmit2KHR, next, d, "vkQueueSubmit2KHR");
  load(t.queueWaitIdle, next, d, "vkQueueWaitIdle");
  load(t.deviceWaitIdle, next, d, "vkDeviceWaitIdle");
  load(t.waitForFences, next, d, "vkWaitForFences");
  load(t.getFenceStatus, next, d, "vkGetFenceStatus");
  load(t.getQueryPoolResults, next, d, "vkGetQueryPoolResults");
  load(t.getSwapchainStatus, next, d, "vkGetSwapchainStatusKHR");
  load(t.waitSemaphores, next, d, "vkWaitSemaphores");
  load(t.waitSemaphoresKHR, next, d, "vkWaitSemaphoresKHR");
  load(t.getSemaphoreCounterValue, next, d, "vkGetSemaphoreCounterValue");
  load(t.getSemaphoreCounterValueKHR, next, d, "vkGetSemaphoreCounterValueKHR");
  load(t.getDeviceQueue, next, d, "vkGetDeviceQueue");
  load(t.getDeviceQueue2, next, d, "vkGetDeviceQueue2");
  load(t.createRenderPass, next, d, "vkCreateRenderPass");
  load(t.createFramebuffer, next, d, "vkCreateFramebuffer");
  load(t.createImageView, next, d, "vkCreateImageView");
  load(t.beginCommandBuffer, next, d, "vkBeginCommandBuffer");
  load(t.resetCommandBuffer, next, d, "vkResetCommandBuffer");
  load(t.freeCommandBuffers, next, d, "vkFreeCommandBuffers");
  load(t.cmdBeginRenderPass, next, d, "vkCmdBeginRenderPass");
  load(t.cmdEndRenderPass, next, d, "vkCmdEndRenderPass");
  load(t.cmdPipelineBarrier, next, d, "vkCmdPipelineBarrier");
  load(t.cmdCopyImageToBuffer, next, d, "vkCmdCopyImageToBuffer");
  load(t.cmdCopyImage, next, d, "vkCmdCopyImage");
  load(t.cmdBlitImage, next, d, "vkCmdBlitImage");
  if (current.profiles & kDiscrete) {
    VkPhysicalDeviceMemoryProperties memory{};
    // Asked through the table, so these are the driver's own types. The layer's query would return
    // types already simulated, and the indices in `driverType` would then not be the driver's.
    instance.getMemoryProperties(physicalDevice, &memory);
    t.discrete = true;
    t.memory = discreteMemory(memory);
  }

  State& s = state();
  std::lock_guard lock(s.mutex);
  s.devices[dispatchKey(d)] = t;
  return VK_SUCCESS;
}

// The loader gives a queue its dispatch pointer only after the call, so the queue is noted
// under its device.
void noteQueue(VkDevice device, VkQueue queue) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  const auto found = s.devices.find(dispatchKey(device));
  // Only the first queue is kept; later ones, or the same one asked for again, change nothing.
  // Until a queue is noted, steerAcquisition leaves the driver's order alone.
  if (found != s.devices.end() && found->second.queue == VK_NULL_HANDLE) {
    found->second.queue = queue;
  }
}

VKAPI_ATTR void VKAPI_CALL GetDeviceQueue(VkDevice device, uint32_t family, uint32_t index,
                                          VkQueue* queue) {
  deviceOf(device).getDeviceQueue(device, family, index, queue);
  if (*queue != VK_NULL_HANDLE) {
    noteQueue(device, *queue);
  }
}

VKAPI_ATTR void VKAPI_CALL GetDeviceQueue2(VkDevice device, const VkDeviceQueueInfo2* info,
                                           VkQueue* queue) {
  deviceOf(device).getDeviceQueue2(device, info, queue);
  // This form of the call may legitimately yield a null queue, when the flags do not match those
  // the queue was created with.
  if (*queue != VK_NULL_HANDLE) {
    noteQueue(device, *queue);
  }
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice device, const VkAllocationCallbacks* allocator) {
  // Destroying a null handle is allowed and does nothing; it must not reach the table lookup.
  if (device == VK_NULL_HANDLE) {
    return;
  }
  deviceOf(device).destroyDevice(device, allocator);
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.devices.erase(dispatchKey(device));
}

VKAPI_ATTR VkResult VKAPI_CALL AllocateMemory(VkDevice device, const VkMemoryAllocateInfo* info,
                                              const VkAllocationCallbacks* allocator,
                                              VkDeviceMemory* memory) {
  const DeviceTable t = deviceOf(device);
  uint64_t number = 0;
  bool fail = false;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    number = ++s.allocations;
    // Compared for equality and not as a multiple, so exactly one call fails in the process and a
    // program that tries again gets its memory. The failing call does not reach the driver.
    fail = (s.settings.profiles & kNoMemory) &&
           number == orDefault(s.settings.allocation, kDefaultFailedAllocation);
  }
  trace("allocation %" PRIu64 "%s", number, fail ? " -> out of device memory" : "");
  if (fail) {
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  // Without the discrete profile the program's type indices are the driver's own and need no
  // translation.
  if (!t.discrete) {
    return t.allocateMemory(device, info, allocator, memory);
  }
  // Keeps an index outside the simulated list from being looked up in `driverType`, where it would
  // give an unrelated driver type or lie beyond the array.
  if (info->memoryTypeIndex >= t.memory.properties.memoryTypeCount) {
    return VK_ERROR_OUT_OF_DEVICE_MEMORY;
  }
  // The program's structure is const, so the index is changed in a copy. The copy is shallow:
  // chained structures, such as those for dedicated allocations, are passed on as they are.
  VkMemoryAllocateInfo driverInfo = *info;
  // If driverType[1] is 4, a request for the simulated type 1 reaches the driver as type 4.
  driverInfo.memoryTypeIndex = t.memory.driverType[info->memoryTypeIndex];
  return t.allocateMemory(device, &driverInfo, allocator, memory);
}

// The opposite direction of the translation in AllocateMemory. The driver answers with bits for
// its own types, but the program compares them with the simulated list. If only the simulated type
// 1 is backed by the driver's type 4, the driver's mask 0b10000 becomes 0b10.
void translateTypeBits(const DeviceTable& t, VkMemoryRequirements& requirements) {
  if (t.discrete) {
    requirements.memoryTypeBits = simulatedTypeBits(t.memory, requirements.memoryTypeBits);
  }
}

VKAPI_ATTR void VKAPI_CALL GetBufferMemoryRequirements(VkDevice device, VkBuffer buffer,
                                                       VkMemoryRequirements* requirements) {
  const DeviceTable t = deviceOf(device);
  t.getBufferMemoryRequirements(device, buffer, requirements);
  translateTypeBits(t, *requirements);
}

VKAPI_ATTR void VKAPI_CALL GetImageMemoryRequirements(VkDevice device, VkImage image,
                                                      VkMemoryRequirements* requirements) {
  const DeviceTable t = deviceOf(device);
  t.getImageMemoryRequirements(device, image, requirements);
  translateTypeBits(t, *requirements);
}

// The ...2 queries of buffers, images and not yet created resources, each with its KHR alias.
template <auto Next, typename Info>
VKAPI_ATTR void VKAPI_CALL GetMemoryRequirements2(VkDevice device, const Info* info,
                                                  VkMemoryRequirements2* requirements) {
  // One copy serves both steps, the driver call and the translation, so the lock is taken once.
  const DeviceTable t = deviceOf(device);
  (t.*Next)(device, info, requirements);
  translateTypeBits(t, requirements->memoryRequirements);
}

// Both acquire calls: `fromDriver` asks the driver, unless the layer already has the image.
template <typename FromDriver>
VkResult acquire(VkDevice device, VkSwapchainKHR swapchain, VkSemaphore semaphore, VkFence fence,
                 uint32_t* imageIndex, FromDriver fromDriver) {
  // Decided before the driver is involved: on a simulated failure no image is taken, and the
  // semaphore and the fence stay unsignalled, as the program has to expect of a failed acquire.
  switch (countAcquisition()) {
  case Fault::Lost:
    return VK_ERROR_DEVICE_LOST;
  case Fault::OutOfDate:
    return VK_ERROR_OUT_OF_DATE_KHR;
  default:
    break;
  }
  VkResult result = VK_SUCCESS;
  // When steering already produced the program's image, the driver is not asked again, and the
  // timeout does not matter. Otherwise the call goes to the driver with all of the program's
  // arguments.
  if (const std::optional<SteeredAcquisition> steered = steerAcquisition(device, swapchain)) {
    const VkResult signalled = signalAcquired(device, semaphore, fence);
    if (signalled != VK_SUCCESS) {
      hold(swapchain, {steered->index}); // given back at the next present
      return signalled;
    }
    *imageIndex = steered->index;
    result = steered->result;
  } else {
    result = fromDriver();
  }
  // Named one by one and not tested as non-negative, since VK_TIMEOUT and VK_NOT_READY are success
  // codes too but come without an image, and `*imageIndex` would then mean nothing.
  if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR) {
    // First the semaphores of the present this image belonged to are freed for signalling; then
    // the image is marked as being with the program, so the steering knows it is out.
    noteAcquired(swapchain, *imageIndex);
    noteProgramImage(swapchain, *imageIndex, true);
  }
  return result;
}

VKAPI_ATTR VkResult VKAPI_CALL AcquireNextImageKHR(VkDevice device, VkSwapchainKHR swapchain,
                                                   uint64_t timeout, VkSemaphore semaphore,
                                                   VkFence fence, uint32_t* imageIndex) {
  // The lambda captures by reference, which is sound because acquire() calls it before it returns,
  // if at all.
  return acquire(device, swapchain, semaphore, fence, imageIndex, [&] {
    return deviceOf(device).acquireNextImage(device, swapchain, timeout, semaphore, fence,
                                             imageIndex);
  });
}

VKAPI_ATTR VkResult VKAPI_CALL AcquireNextImage2KHR(VkDevice device,
                                                    const VkAcquireNextImageInfoKHR* info,
                                                    uint32_t* imageIndex) {
  return acquire(device, info->swapchain, info->semaphore, info->fence, imageIndex,
                 [&] { return deviceOf(device).acquireNextImage2(device, info, imageIndex); });
}

VKAPI_ATTR VkResult VKAPI_CALL QueuePresentKHR(VkQueue queue, const VkPresentInfoKHR* info) {
  if (isLost()) {
    return VK_ERROR_DEVICE_LOST;
  }
  // Comes before the program's present, since the picture presented last is the one that stays
  // visible. It is also the moment at which a queue that can present is at hand.
  for (uint32_t i = 0; i < info->swapchainCount; ++i) {
    releaseHeld(queue, info->pSwapchains[i]);
  }
  // The driver presents first, so the image's wait semaphores are waited on in any case.
  const VkResult result = deviceOf(queue).queuePresent(queue, info);
  // Only a present that could not be queued at all leaves its semaphores and images alone.
  if (result != VK_ERROR_OUT_OF_HOST_MEMORY && result != VK_ERROR_OUT_OF_DEVICE_MEMORY) {
    notePresent(*info);
    for (uint32_t i = 0; i < info->swapchainCount; ++i) {
      noteProgramImage(info->pSwapchains[i], info->pImageIndices[i], false);
    }
  }
  // Counts the present and, given the driver's result, decides whether a success is replaced. By
  // now the image really has been presented and its semaphores are recorded, so a simulated
  // failure leaves the same state as a real one.
  const Fault fault = countPresent(result);
  if (fault == Fault::None) {
    return result;
  }
  // countPresent yields no other fault than these two, so anything that is not out of date is
  // suboptimal here.
  const VkResult simulated =
      fault == Fault::OutOfDate ? VK_ERROR_OUT_OF_DATE_KHR : VK_SUBOPTIMAL_KHR;
  if (info->pResults != nullptr) {
    for (uint32_t i = 0; i < info->swapchainCount; ++i) {
      // `pResults` has one result per swapchain and must agree with the value returned. Where the
      // driver reported an error of its own for a swapchain, that error stays.
      if (info->pResults[i] >= 0) {
        info->pResults[i] = simulated;
      }
    }
  }
  return simulated;
}

VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit(VkQueue queue, uint32_t count,
                                           const VkSubmitInfo* submits, VkFence fence) {
  // Comes first, because this call may be the one that loses the device, and a lost device is
  // reported ahead of any broken rule.
  if (loseOnSubmit(queue)) {
    return VK_ERROR_DEVICE_LOST;
  }
  // Both checks run before the driver is called, so after a refusal nothing has been queued and
  // the fence will not be signalled. The second check is not made if the first already failed.
  if (signalsPresentWait(count, submits) || submitsRefusedCopy(count, submits)) {
    return VK_ERROR_VALIDATION_FAILED_EXT;
  }
  return deviceOf(queue).queueSubmit(queue, count, submits, fence);
}

template <auto Next>
VKAPI_ATTR VkResult VKAPI_CALL QueueSubmit2(VkQueue queue, uint32_t count,
                                            const VkSubmitInfo2* submits, VkFence fence) {
  if (loseOnSubmit(queue)) {
    return VK_ERROR_DEVICE_LOST;
  }
  if (signalsPresentWait(count, submits) || submitsRefusedCopy(count, submits)) {
    return VK_ERROR_VALIDATION_FAILED_EXT;
  }
  // `Next` is the table entry of the name the program looked up, the core function or its KHR
  // alias.
  return (deviceOf(queue).*Next)(queue, count, submits, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL CreateSwapchainKHR(VkDevice device,
                                                  const VkSwapchainCreateInfoKHR* info,
                                                  const VkAllocationCallbacks* allocator,
                                                  VkSwapchainKHR* swapchain) {
  const DeviceTable t = deviceOf(device);
  VkResult result = t.createSwapchain(device, info, allocator, swapchain);
  if (result != VK_SUCCESS) {
    return result;
  }
  // Asked of the driver and not taken from the create info, as the driver may create more images
  // than the requested minimum.
  uint32_t count = 0;
  VkFence fence = VK_NULL_HANDLE;
  VkFenceCreateInfo fenceInfo{};
  fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
  if (t.getSwapchainImages(device, *swapchain, &count, nullptr) != VK_SUCCESS ||
      t.createFence(device, &fenceInfo, nullptr, &fence) != VK_SUCCESS) {
    // The swapchain itself was created, so the call has to report success. Without an entry in
    // `swapchains`, steering, holding and stamping all pass this swapchain over.
    return VK_SUCCESS; // images come back in the driver's order
  }
  SwapchainOrder order;
  // One entry per image index: 0 for not presented yet, and false below for not with the program.
  order.order.presented.assign(count, 0);
  order.order.withProgram.assign(count, false);
  order.fence = fence;
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.swapchains[*swapchain] = std::move(order);
  return VK_SUCCESS;
}

// A destroyed swapchain's presents are over; a destroyed semaphore's handle may come back for a
// new one.
VKAPI_ATTR void VKAPI_CALL DestroySwapchainKHR(VkDevice device, VkSwapchainKHR swapchain,
                                               const VkAllocationCallbacks* allocator) {
  const DeviceTable t = deviceOf(device);
  t.destroySwapchain(device, swapchain, allocator);
  // Keeps only the images of other swapchains, so each semaphore that a present to this one waited
  // on may be signalled again.
  releasePresentWaits([&](const PresentedImage& image) { return image.swapchain != swapchain; });
  VkFence fence = VK_NULL_HANDLE;
  {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const auto found = s.swapchains.find(swapchain);
    if (found == s.swapchains.end()) {
      return;
    }
    // Taken out together with its entry under the lock, so no later call can find the fence; it is
    // destroyed after the lock is released.
    fence = found->second.fence;
    s.swapchains.erase(found);
  }
  // Null is passed for the allocator because the fence was created without one; the program's
  // allocator belongs to the swapchain alone.
  t.destroyFence(device, fence, nullptr);
}

VKAPI_ATTR void VKAPI_CALL DestroySemaphore(VkDevice device, VkSemaphore semaphore,
                                            const VkAllocationCallbacks* allocator) {
  deviceOf(device).destroySemaphore(device, semaphore, allocator);
  State& s = state();
  std::lock_guard lock(s.mutex);
  // Otherwise a new semaphore with the same handle value would be refused at its first signal, for
  // a present it had no part in.
  s.presentWaits.erase(semaphore);
}

// The waits and queries that report a lost device, and do nothing more once it is lost.
template <auto Next, typename Handle, typename... Arguments>
VKAPI_ATTR VkResult VKAPI_CALL FailWhenLost(Handle handle, Arguments... arguments) {
  // Checked on entry only: a wait already running in the driver when the device is lost ends with
  // the driver's own result.
  if (isLost()) {
    return VK_ERROR_DEVICE_LOST;
  }
  // The first argument is a device or a queue, and deviceOf accepts either. `Next` names the table
  // entry, so one template serves functions with different parameters.
  return (deviceOf(handle).*Next)(handle, arguments...);
}

// --- Function lookup ----------------------------------------------------------------------------

struct Hook {
  // Compared in full, so a core function and its KHR alias each need an entry of their own.
  const char* name;
  PFN_vkVoidFunction function;
};

// Vulkan passes all functions around as this one pointer type, and the caller casts back to the
// real one. The cast hides a wrong signature, so a hook's parameters must match the Vulkan
// function it is listed under.
template <typename Function> PFN_vkVoidFunction hook(Function function) {
  return reinterpret_cast<PFN_vkVoidFunction>(function);
}

// Physical-device functions, offered only where the next layer has them.
const Hook kInstanceHooks[] = {
    {"vkDestroyInstance", hook(DestroyInstance)},
    {"vkCreateDevice", hook(CreateDevice)},
    {"vkEnumerateDeviceExtensionProperties", hook(EnumerateDeviceExtensionProperties)},
    {"vkGetPhysicalDeviceFeatures", hook(GetPhysicalDeviceFeatures)},
    {"vkGetPhysicalDeviceFeatures2",
     hook(GetPhysicalDeviceFeatures2<&InstanceTable::getFeatures2>)},
    {"vkGetPhysicalDeviceFeatures2KHR",
     hook(GetPhysicalDeviceFeatures2<&InstanceTable::getFeatures2KHR>)},
    {"vkGetPhysicalDeviceProperties", hook(GetPhysicalDeviceProperties)},
    {"vkGetPhysicalDeviceProperties2",
     hook(GetPhysicalDeviceProperties2<&InstanceTable::getProperties2>)},
    {"vkGetPhysicalDeviceProperties2KHR",
     hook(GetPhysicalDeviceProperties2<&InstanceTable::getProperties2KHR>)},
    {"vkGetPhysicalDeviceQueueFamilyProperties", hook(GetPhysicalDeviceQueueFamilyProperties)},
    {"vkGetPhysicalDeviceQueueFamilyProperties2",
     hook(GetPhysicalDeviceQueueFamilyProperties2<&InstanceTable::getQueueFamilyProperties2>)},
    {"vkGetPhysicalDeviceQueueFamilyProperties2KHR",
     hook(GetPhysicalDeviceQueueFamilyProperties2<&InstanceTable::getQueueFamilyProperties2KHR>)},
    {"vkGetPhysicalDeviceMemoryProperties", hook(GetPhysicalDeviceMemoryProperties)},
    {"vkGetPhysicalDeviceMemoryProperties2",
     hook(GetPhysicalDeviceMemoryProperties2<&InstanceTable::getMemoryProperties2>)},
    {"vkGetPhysicalDeviceMemoryProperties2KHR",
     hook(GetPhysicalDeviceMemoryProperties2<&InstanceTable::getMemoryProperties2KHR>)},
    {"vkGetPhysicalDeviceSurfacePresentModesKHR", hook(GetPhysicalDeviceSurfacePresentModesKHR)},
    {"vkGetPhysicalDeviceSurfaceCapabilitiesKHR", hook(GetPhysicalDeviceSurfaceCapabilitiesKHR)},
    {"vkGetPhysicalDeviceSurfaceCapabilities2KHR", hook(GetPhysicalDeviceSurfaceCapabilities2KHR)},
    {"vkGetPhysicalDeviceSurfaceCapabilities2EXT", hook(GetPhysicalDeviceSurfaceCapabilities2EXT)},
};

// Device functions, offered only where the next layer has them.
const Hook kDeviceHooks[] = {
    {"vkDestroyDevice", hook(DestroyDevice)},
    {"vkGetDeviceQueue", hook(GetDeviceQueue)},
    {"vkGetDeviceQueue2", hook(GetDeviceQueue2)},
    {"vkCreateRenderPass", hook(CreateRenderPass)},
    {"vkCreateFramebuffer", hook(CreateFramebuffer)},
    {"vkCreateImageView", hook(CreateImageView)},
    {"vkBeginCommandBuffer", hook(BeginCommandBuffer)},
    {"vkResetCommandBuffer", hook(ResetCommandBuffer)},
    {"vkFreeCommandBuffers", hook(FreeCommandBuffers)},
    {"vkCmdBeginRenderPass", hook(CmdBeginRenderPass)},
    {"vkCmdEndRenderPass", hook(CmdEndRenderPass)},
    {"vkCmdPipelineBarrier", hook(CmdPipelineBarrier)},
    {"vkCmdCopyImageToBuffer", hook(CmdCopyImageToBuffer)},
    {"vkCmdCopyImage", hook(CmdCopyImage)},
    {"vkCmdBlitImage", hook(CmdBlitImage)},
    {"vkAllocateMemory", hook(AllocateMemory)},
    {"vkGetBufferMemoryRequirements", hook(GetBufferMemoryRequirements)},
    {"vkGetImageMemoryRequirements", hook(GetImageMemoryRequirements)},
    {"vkGetBufferMemoryRequirements2",
     hook(GetMemoryRequirements2<&DeviceTable::getBufferMemoryRequirements2,
                                 VkBufferMemoryRequirementsInfo2>)},
    {"vkGetBufferMemoryRequirements2KHR",
     hook(GetMemoryRequirements2<&DeviceTable::getBufferMemoryRequirements2KHR,
                                 VkBufferMemoryRequirementsInfo2>)},
    {"vkGetImageMemoryRequirements2",
     hook(GetMemoryRequirements2<&DeviceTable::getImageMemoryRequirements2,
                                 VkImageMemoryRequirementsInfo2>)},
    {"vkGetImageMemoryRequirements2KHR",
     hook(GetMemoryRequirements2<&DeviceTable::getImageMemoryRequirements2KHR,
                                 VkImageMemoryRequirementsInfo2>)},
    {"vkGetDeviceBufferMemoryRequirements",
     hook(GetMemoryRequirements2<&DeviceTable::getDeviceBufferMemoryRequirements,
                                 VkDeviceBufferMemoryRequirements>)},
    {"vkGetDeviceBufferMemoryRequirementsKHR",
     hook(GetMemoryRequirements2<&DeviceTable::getDeviceBufferMemoryRequirementsKHR,
                                 VkDeviceBufferMemoryRequirements>)},
    {"vkGetDeviceImageMemoryRequirements",
     hook(GetMemoryRequirements2<&DeviceTable::getDeviceImageMemoryRequirements,
                                 VkDeviceImageMemoryRequirements>)},
    {"vkGetDeviceImageMemoryRequirementsKHR",
     hook(GetMemoryRequirements2<&DeviceTable::getDeviceImageMemoryRequirementsKHR,
                                 VkDeviceImageMemoryRequirements>)},
    {"vkAcquireNextImageKHR", hook(AcquireNextImageKHR)},
    {"vkAcquireNextImage2KHR", hook(AcquireNextImage2KHR)},
    {"vkQueuePresentKHR", hook(QueuePresentKHR)},
    {"vkCreateSwapchainKHR", hook(CreateSwapchainKHR)},
    {"vkDestroySwapchainKHR", hook(DestroySwapchainKHR)},
    {"vkDestroySemaphore", hook(DestroySemaphore)},
    {"vkQueueSubmit", hook(QueueSubmit)},
    {"vkQueueSubmit2", hook(QueueSubmit2<&DeviceTable::queueSubmit2>)},
    {"vkQueueSubmit2KHR", hook(QueueSubmit2<&DeviceTable::queueSubmit2KHR>)},
    {"vkQueueWaitIdle", hook(FailWhenLost<&DeviceTable::queueWaitIdle, VkQueue>)},
    {"vkDeviceWaitIdle", hook(FailWhenLost<&DeviceTable::deviceWaitIdle, VkDevice>)},
    {"vkWaitForFences", hook(FailWhenLost<&DeviceTable::waitForFences, VkDevice, uint32_t,
                                          const VkFence*, VkBool32, uint64_t>)},
    {"vkGetFenceStatus", hook(FailWhenLost<&DeviceTable::getFenceStatus, VkDevice, VkFence>)},
    {"vkGetQueryPoolResults",
     hook(FailWhenLost<&DeviceTable::getQueryPoolResults, VkDevice, VkQueryPool, uint32_t, uint32_t,
                       size_t, void*, VkDeviceSize, VkQueryResultFlags>)},
    {"vkGetSwapchainStatusKHR",
     hook(FailWhenLost<&DeviceTable::getSwapchainStatus, VkDevice, VkSwapchainKHR>)},
    {"vkWaitSemaphores", hook(FailWhenLost<&DeviceTable::waitSemaphores, VkDevice,
                                           const VkSemaphoreWaitInfo*, uint64_t>)},
    {"vkWaitSemaphoresKHR", hook(FailWhenLost<&DeviceTable::waitSemaphoresKHR, VkDevice,
                                              const VkSemaphoreWaitInfo*, uint64_t>)},
    {"vkGetSemaphoreCounterValue",
     hook(FailWhenLost<&DeviceTable::getSemaphoreCounterValue, VkDevice, VkSemaphore, uint64_t*>)},
    {"vkGetSemaphoreCounterValueKHR", hook(FailWhenLost<&DeviceTable::getSemaphoreCounterValueKHR,
                                                        VkDevice, VkSemaphore, uint64_t*>)},
};

// Takes the array by reference so that its length is known at compile time. The search is linear,
// which is enough for lookups normally made once per function. Null means the layer does not
// intercept the name.
template <size_t N> PFN_vkVoidFunction findHook(const Hook (&hooks)[N], const char* name) {
  for (const Hook& h : hooks) {
    if (std::strcmp(h.name, name) == 0) {
      return h.function;
    }
  }
  return nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance instance,
                                                             const char* name) {
  // This name and the next two are answered before the instance is looked at, because the loader
  // may ask for them before an instance exists, and they have to lead back into this layer.
  if (std::strcmp(name, "vkGetInstanceProcAddr") == 0) {
    return hook(GetInstanceProcAddr);
  }
  if (std::strcmp(name, "vkCreateInstance") == 0) {
    return hook(CreateInstance);
  }
  if (std::strcmp(name, "vkGetDeviceProcAddr") == 0) {
    return hook(GetDeviceProcAddr);
  }
  if (instance == VK_NULL_HANDLE) {
    return nullptr;
  }
  const InstanceTable t = instanceOf(instance);
  // An instance this layer has no table for; there is no next layer to ask.
  if (t.getInstanceProcAddr == nullptr) {
    return nullptr;
  }
  // The next layer is asked first even for functions that are hooked. A hook for something the
  // driver lacks would tell the program that the function exists and then call a null pointer.
  const PFN_vkVoidFunction next = t.getInstanceProcAddr(instance, name);
  if (next == nullptr) {
    return nullptr;
  }
  // Device functions too: the loader's trampolines look them up here.
  if (PFN_vkVoidFunction ours = findHook(kInstanceHooks, name)) {
    return ours;
  }
  if (PFN_vkVoidFunction ours = findHook(kDeviceHooks, name)) {
    return ours;
  }
  // Not intercepted: the program gets the next layer's pointer, and its calls do not pass through
  // here at all.
  return next;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name) {
  // Answered with this layer's own function; the next layer's would let later lookups bypass the
  // hooks.
  if (std::strcmp(name, "vkGetDeviceProcAddr") == 0) {
    return hook(GetDeviceProcAddr);
  }
  const DeviceTable t = deviceOf(device);
  if (t.getDeviceProcAddr == nullptr) {
    return nullptr;
  }
  const PFN_vkVoidFunction next = t.getDeviceProcAddr(device, name);
  if (next == nullptr) {
    return nullptr;
  }
  // Only the device hooks are searched, as instance and physical-device functions are not obtained
  // through a device.
  if (PFN_vkVoidFunction ours = findHook(kDeviceHooks, name)) {
    return ours;
  }
  return next;
}

} // namespace

// --- Exported entry points ----------------------------------------------------------------------

extern "C" {

VK_LAYER_EXPORT VKAPI_ATTR VkResult VKAPI_CALL
vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface* version) {
  // From version 2 of the loader's layer interface on, the loader takes the entry points from this
  // structure. An older loader would not read the pointers set below, so negotiation fails.
  if (version == nullptr || version->sType != LAYER_NEGOTIATE_INTERFACE_STRUCT ||
      version->loaderLayerInterfaceVersion < 2) {
    return VK_ERROR_INITIALIZATION_FAILED;
  }
  // The answer is the version the layer speaks, which may be lower than the one the loader
  // offered; the loader then keeps to the lower one.
  version->loaderLayerInterfaceVersion = 2;
  version->pfnGetInstanceProcAddr = GetInstanceProcAddr;
  version->pfnGetDeviceProcAddr = GetDeviceProcAddr;
  // Optional in the interface. The physical-device functions the layer intercepts are found
  // through GetInstanceProcAddr.
  version->pfnGetPhysicalDeviceProcAddr = nullptr;
  return VK_SUCCESS;
}

// Exported under its Vulkan name for lookup by symbol; the function that does the work is in the
// unnamed namespace and not visible outside the library.
VK_LAYER_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetInstanceProcAddr(VkInstance instance,
                                                                               const char* name) {
  return GetInstanceProcAddr(instance, name);
}

// The device-level counterpart, with the same answers as the pointer given out during negotiation.
VK_LAYER_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetDeviceProcAddr(VkDevice device,
                                                                             const char* name) {
  return GetDeviceProcAddr(device, name);
}

} // extern "C"

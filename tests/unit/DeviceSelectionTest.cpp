/*
 * Checks how a Vulkan device, its queue families and a memory type are picked, from records filled
 * in by hand instead of by a driver. Most cases start from makeDevice, which builds a device that
 * passes, and then take something away so that a changed result points at what is missing. Each
 * test walks a table of cases and names the failing one in its output. Where an index is expected,
 * -1 stands for no choice.
 */
#include "vulkan/DeviceSelection.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

#include <string>
#include <vector>

namespace {

constexpr VkQueueFlags kGraphicsCompute = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;

// The position in a case's list is the queue family index, and present becomes the presentSupport
// entry at that same index.
struct Family {
  VkQueueFlags flags;
  bool present;
};

// With the default family the device meets every requirement tested below. Both family lists grow
// in the same loop, so entry i of each describes the same family. presentsToSurface keeps its
// default here, and tests that only draw clear it themselves.
PhysicalDeviceInfo makeDevice(VkPhysicalDeviceType type,
                              std::vector<Family> families = {{kGraphicsCompute, true}}) {
  PhysicalDeviceInfo info;
  info.properties.deviceType = type;
  for (const Family& family : families) {
    VkQueueFamilyProperties properties{};
    properties.queueFlags = family.flags;
    properties.queueCount = 1;
    info.queueFamilyProperties.push_back(properties);
    info.presentSupport.push_back(family.present ? VK_TRUE : VK_FALSE);
  }
  info.surfaceFormats = {{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR}};
  info.presentModes = {VK_PRESENT_MODE_FIFO_KHR};
  info.features.samplerAnisotropy = VK_TRUE;
  info.features.tessellationShader = VK_TRUE;
  // The swapchain extension sits second, so a check that looked at the first entry alone would
  // fail.
  info.extensions = {"VK_KHR_maintenance1", "VK_KHR_swapchain"};
  return info;
}

constexpr auto kDiscrete = VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
constexpr auto kIntegrated = VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU;
constexpr auto kCpu = VK_PHYSICAL_DEVICE_TYPE_CPU;

} // namespace

TEST(DeviceSelection, ScoresAndSelection) {
  auto noTessellation = makeDevice(kDiscrete);
  noTessellation.features.tessellationShader = VK_FALSE;
  auto noAnisotropy = makeDevice(kDiscrete);
  noAnisotropy.features.samplerAnisotropy = VK_FALSE;
  auto noSwapchain = makeDevice(kDiscrete);
  // One unrelated extension stays, so the refusal comes from the missing name and not from an
  // empty list.
  noSwapchain.extensions = {"VK_KHR_maintenance1"};
  auto noFormats = makeDevice(kDiscrete);
  noFormats.surfaceFormats.clear();
  auto noModes = makeDevice(kDiscrete);
  noModes.presentModes.clear();
  auto graphicsOnly = makeDevice(kDiscrete, {{VK_QUEUE_GRAPHICS_BIT, true}});
  auto cantPresent = makeDevice(kDiscrete, {{kGraphicsCompute, false}});
  // A device that only draws and copies is not asked about a surface and needs no swapchain
  // extension, only a colour format it draws into and copies from.
  auto drawOnlyNoSwapchain = noSwapchain;
  // The surface lists are emptied as well, so a score above zero shows that a device which does
  // not present can do without them.
  drawOnlyNoSwapchain.presentsToSurface = false;
  drawOnlyNoSwapchain.presentSupport.clear();
  drawOnlyNoSwapchain.surfaceFormats.clear();
  drawOnlyNoSwapchain.presentModes.clear();
  drawOnlyNoSwapchain.copyableFormats = {VK_FORMAT_B8G8R8A8_SRGB};
  auto drawOnlyNoFormat = drawOnlyNoSwapchain;
  // The sole difference from the device above, so it alone takes the score from 2 to 0.
  drawOnlyNoFormat.copyableFormats.clear();

  struct Case {
    const char* name;
    std::vector<PhysicalDeviceInfo> devices;
    // One score for each device in the same order, as the loop reads both by one index: 0 is
    // unsuitable, 2 a suitable discrete GPU, 1 another suitable type.
    std::vector<int> scores;
    int32_t selected;
  };
  // Scores of 2 and 2 keep index 0, so a later device has to score strictly higher to win. In the
  // last case the scores 0 and 1 select index 1: being discrete counts for nothing once a
  // requirement is unmet.
  const std::vector<Case> cases = {
      {"no device", {}, {}, -1},
      {"software rasteriser alone", {makeDevice(kCpu)}, {1}, 0},
      {"two discrete: the first wins", {makeDevice(kDiscrete), makeDevice(kDiscrete)}, {2, 2}, 0},
      {"integrated before discrete loses",
       {makeDevice(kIntegrated), makeDevice(kDiscrete)},
       {1, 2},
       1},
      {"without tessellation", {noTessellation}, {0}, -1},
      {"without anisotropy", {noAnisotropy}, {0}, -1},
      {"without the swapchain extension", {noSwapchain}, {0}, -1},
      {"drawing only, without the swapchain extension", {drawOnlyNoSwapchain}, {2}, 0},
      {"drawing only, without a format to copy from", {drawOnlyNoFormat}, {0}, -1},
      {"without surface formats", {noFormats}, {0}, -1},
      {"without present modes", {noModes}, {0}, -1},
      {"without a graphics-and-compute family", {graphicsOnly}, {0}, -1},
      {"no family can present", {cantPresent}, {0}, -1},
      {"unsuitable discrete before a CPU device", {noTessellation, makeDevice(kCpu)}, {0, 1}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (size_t i = 0; i < c.devices.size(); ++i) {
      EXPECT_EQ(rateDevice(c.devices[i]), c.scores[i]) << "device " << i;
    }
    EXPECT_EQ(pickBestDevice(c.devices), c.selected);
  }
}

TEST(DeviceSelection, QueueFamilyWalk) {
  struct Case {
    const char* name;
    std::vector<Family> families;
    std::optional<uint32_t> graphicsAndCompute;
    std::optional<uint32_t> present;
    bool presentsToSurface = true;
  };
  // In the third case family 0 sets the graphics index to 0, family 1 moves it to 1, and family 2
  // supplies the present index 2, which completes the pair. Compute alone still yields a present
  // index, so one filled index does not imply the other. When only drawing, there is no present
  // family to wait for, so the walk keeps family 1 and family 2 does not replace it.
  const std::vector<Case> cases = {
      {"one family does both", {{kGraphicsCompute, true}}, 0u, 0u},
      {"graphics-and-compute family cannot present, a later one can",
       {{kGraphicsCompute, false}, {VK_QUEUE_TRANSFER_BIT, true}},
       0u,
       1u},
      {"a later family replaces the graphics index until one can present",
       {{kGraphicsCompute, false}, {kGraphicsCompute, false}, {VK_QUEUE_COMPUTE_BIT, true}},
       1u,
       2u},
      {"the walk stops at the first complete pair",
       {{kGraphicsCompute, true}, {kGraphicsCompute, true}},
       0u,
       0u},
      {"compute only is not enough", {{VK_QUEUE_COMPUTE_BIT, true}}, std::nullopt, 0u},
      {"drawing only: the first graphics-and-compute family, none to present",
       {{VK_QUEUE_GRAPHICS_BIT, false}, {kGraphicsCompute, false}, {kGraphicsCompute, false}},
       1u,
       std::nullopt,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PhysicalDeviceInfo device = makeDevice(kDiscrete, c.families);
    if (!c.presentsToSurface) {
      device.presentsToSurface = false;
      device.presentSupport.clear();
    }
    const QueueFamilyIndices indices = findQueueFamilies(device);
    EXPECT_EQ(indices.graphicsAndComputeFamily, c.graphicsAndCompute);
    EXPECT_EQ(indices.presentFamily, c.present);
  }
}

// Bit i of the filter admits memory type i, and the lowest admitted type holding all required
// flags wins. Filter 0b1110 with device-local bars type 0, passes over type 1 for lacking the flag
// and takes type 2, whose extra host flags do no harm.
TEST(DeviceSelection, MemoryTypeRule) {
  VkPhysicalDeviceMemoryProperties memory{};
  // Type 4 has zeroed flags, which satisfy a requirement of 0, so in the 0b10000 case only this
  // count rules it out.
  memory.memoryTypeCount = 4;
  memory.memoryTypes[0].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  memory.memoryTypes[1].propertyFlags =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  memory.memoryTypes[2].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT |
                                        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                        VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  memory.memoryTypes[3].propertyFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  const VkMemoryPropertyFlags hostCoherent =
      VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

  struct Case {
    uint32_t filter;
    VkMemoryPropertyFlags required;
    int32_t expected;
  };
  const std::vector<Case> cases = {
      {0b1111, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0},
      {0b1110, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 2},
      {0b1111, hostCoherent, 1},
      {0b1101, hostCoherent, 2},
      {0b1001, hostCoherent, -1},
      {0b10000, 0, -1}, // a bit beyond the type count never matches
      {0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, -1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(chooseMemoryType(memory, c.filter, c.required), c.expected)
        << "filter " << c.filter << " flags " << c.required;
  }
}

// A plain number is an index even where a name contains it: "1" gives device 1, although the name
// of device 0 has a 1 in it too. Other text matches part of a name, ignoring case.
TEST(DeviceSelection, TheGpuSwitchChoosesByIndexOrNameAndSaysWhatIsWrong) {
  auto named = [](const char* name, PhysicalDeviceInfo info) {
    std::strncpy(info.properties.deviceName, name, VK_MAX_PHYSICAL_DEVICE_NAME_SIZE - 1);
    return info;
  };
  PhysicalDeviceInfo noTessellation = makeDevice(kIntegrated);
  noTessellation.features.tessellationShader = VK_FALSE;
  // Two things are missing at once, so the refusal has to list both.
  noTessellation.extensions = {};
  const std::vector<PhysicalDeviceInfo> devices = {
      named("llvmpipe (LLVM 15.0.6, 256 bits)", makeDevice(kCpu)),
      named("Example GPU 9000", makeDevice(kDiscrete)),
      named("Old Integrated", noTessellation),
  };
  struct Case {
    const char* request;
    int32_t chosen;      // -1: refused
    const char* message; // a part of the refusal
  };
  const Case cases[] = {
      {"0", 0, nullptr},
      {"1", 1, nullptr},
      {"LLVMPIPE", 0, nullptr},
      {"gpu 9", 1, nullptr},
      {"3", -1, "SOLVENNE_GPU=\"3\" matches no device; the devices are 0: llvmpipe"},
      {"nvidia", -1, "1: Example GPU 9000, 2: Old Integrated"},
      {"-1", -1, "matches no device"},
      {"old", -1,
       "SOLVENNE_GPU=\"old\" chooses Old Integrated, which cannot run the program: it lacks the "
       "extension VK_KHR_swapchain, the feature tessellationShader"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    try {
      EXPECT_EQ(chooseRequestedDevice(devices, c.request), c.chosen);
    } catch (const std::runtime_error& error) {
      // Accepted cases have a null message, so an unexpected refusal must leave the test here,
      // before find would read that pointer.
      ASSERT_EQ(c.chosen, -1) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

#pragma once
// The order in which the simulated device hands swapchain images back: the decisions only, so
// they are tested without a device. SimulatedDevice.cpp asks the driver and keeps the state.
//
// The software driver hands out the lowest-numbered idle image and is done with a presented
// image at once, so it gives the same image back frame after frame. A real presentation engine
// keeps an image until it has been shown and hands images back in the order they were
// presented. So does the layer: before the program acquires, it takes the idle images numbered
// below the one the program presented longest ago, so that the driver hands out that one, and
// gives the images it holds back by presenting them again before the program's next present.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace simulated {

struct PresentOrder {
  std::vector<uint64_t> presented; // per image, when the program last presented it (0: never)
  std::vector<bool> withProgram;   // per image, acquired by the program and not yet presented
  std::vector<uint32_t> held;      // images the layer holds
};

// The image the program should get next: of those it does not have, the one it presented
// longest ago (never presented counts as longest, the lowest number among equals). None when the
// program has them all.
std::optional<uint32_t> wantedImage(const PresentOrder& order);

// The images the layer takes so that the driver, which hands out the lowest idle one, reaches
// `wanted`: those below it that the program does not have.
std::vector<uint32_t> imagesBelow(const PresentOrder& order, uint32_t wanted);

// What becomes of an image the driver hands out while the layer steers towards `wanted`: one
// below it is held; any other is the program's, since the driver would hand out nothing earlier
// in the order (the wanted image itself above all: held, the program would get a later one).
enum class SteeredImage { Hold, HandToProgram };
SteeredImage steeredImage(uint32_t index, uint32_t wanted);

struct Steering {
  std::vector<uint32_t> held;            // newly held by the layer
  std::optional<uint32_t> handToProgram; // the program's acquire returns this one
};

// Before the program acquires: takes images from the driver through `acquire` (an image it
// hands out at once, none when it has no idle one) until the next one it hands out is the
// wanted one, or the wanted one has been handed out. Takes nothing when the layer already holds
// images (the program acquires a second image before presenting the first).
Steering steer(const PresentOrder& order, const std::function<std::optional<uint32_t>()>& acquire);

} // namespace simulated

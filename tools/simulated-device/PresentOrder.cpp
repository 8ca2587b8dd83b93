/*
 * Picks the swapchain image the program should get next and takes lower-numbered idle ones from
 * the driver until it is reached. steer gets its target from wantedImage, its limit from
 * imagesBelow and the fate of each acquired image from steeredImage.
 */
#include "PresentOrder.h"

namespace simulated {

std::optional<uint32_t> wantedImage(const PresentOrder& order) {
  std::optional<uint32_t> wanted;
  for (uint32_t i = 0; i < order.presented.size(); ++i) {
    // The strict comparison keeps the lowest number among equals: presented times 5, 0, 0 give
    // image 1.
    if (!order.withProgram[i] && (!wanted || order.presented[i] < order.presented[*wanted])) {
      wanted = i;
    }
  }
  return wanted;
}

std::vector<uint32_t> imagesBelow(const PresentOrder& order, uint32_t wanted) {
  std::vector<uint32_t> below;
  for (uint32_t i = 0; i < wanted && i < order.withProgram.size(); ++i) {
    if (!order.withProgram[i]) {
      below.push_back(i);
    }
  }
  return below;
}

SteeredImage steeredImage(uint32_t index, uint32_t wanted) {
  return index < wanted ? SteeredImage::Hold : SteeredImage::HandToProgram;
}

Steering steer(const PresentOrder& order, const std::function<std::optional<uint32_t>()>& acquire) {
  Steering steering;
  const std::optional<uint32_t> wanted = wantedImage(order);
  if (!order.held.empty() || !wanted) {
    return steering;
  }
  const size_t below = imagesBelow(order, *wanted).size();
  // With image 2 wanted and 0 and 1 idle, two acquires leave 2 for the program's own.
  for (size_t taken = 0; taken < below; ++taken) {
    const std::optional<uint32_t> index = acquire();
    if (!index) {
      break;
    }
    if (steeredImage(*index, *wanted) == SteeredImage::HandToProgram) {
      steering.handToProgram = index;
      break;
    }
    steering.held.push_back(*index);
  }
  return steering;
}

} // namespace simulated

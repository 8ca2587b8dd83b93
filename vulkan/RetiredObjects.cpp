/*
 * Holds back destruction until each frame slot has reported in.
 */
#include "vulkan/RetiredObjects.h"

#include <utility>

void RetiredObjects::retire(std::function<void()> destroy) {
  // Sets one bit per slot: 2 slots give binary 11, and slotFinished(0) leaves 10. slots must stay
  // below 32.
  retired.push_back({std::move(destroy), (1u << slots) - 1u});
}

void RetiredObjects::slotFinished(uint32_t slot) {
  std::vector<Entry> kept;
  for (Entry& entry : retired) {
    entry.pendingSlots &= ~(1u << slot);
    if (entry.pendingSlots == 0) {
      entry.destroy();
    } else {
      kept.push_back(std::move(entry));
    }
  }
  retired = std::move(kept);
}

void RetiredObjects::destroyAll() {
  for (Entry& entry : retired) {
    entry.destroy();
  }
  retired.clear();
}

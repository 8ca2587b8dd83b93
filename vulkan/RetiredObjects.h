#pragma once

#include <cstdint>
#include <functional>
#include <vector>

// Objects replaced while frames in flight may still use them. Each is destroyed once every frame
// slot has finished the work it had when the object was retired: the caller reports a slot as
// finished after waiting for its fences, which covers everything submitted in that slot before.
class RetiredObjects {
public:
  explicit RetiredObjects(uint32_t slots) : slots(slots) {}

  void retire(std::function<void()> destroy);
  // Both fences of slot have signalled: destroys what no slot still waits for.
  void slotFinished(uint32_t slot);
  // The device is idle: destroys everything retired.
  void destroyAll();
  size_t size() const { return retired.size(); }

private:
  struct Entry {
    std::function<void()> destroy;
    uint32_t pendingSlots; // one bit per slot that has not finished since the retirement
  };
  uint32_t slots;
  std::vector<Entry> retired;
};

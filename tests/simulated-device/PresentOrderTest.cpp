#include "tools/simulated-device/PresentOrder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

using namespace simulated;

namespace {

// The software driver: hands out the lowest-numbered idle image.
struct Driver {
  std::vector<bool> idle;
  int calls = 0;

  std::optional<uint32_t> acquire() {
    ++calls;
    for (uint32_t i = 0; i < idle.size(); ++i) {
      if (idle[i]) {
        idle[i] = false;
        return i;
      }
    }
    return std::nullopt;
  }
};

struct OrderCase {
  std::string name;
  std::vector<uint64_t> presented;
  std::vector<bool> withProgram;
  std::vector<bool> idle;
  uint32_t programGets; // what the program's acquire returns once the layer has steered
};

} // namespace

// The program gets the image it presented longest ago whenever that one is idle, and the layer
// never holds the image it steers towards.
TEST(PresentOrderTest, TheProgramGetsTheImagePresentedLongestAgo) {
  const std::vector<OrderCase> cases = {
      {"every image idle", {3, 1, 2}, {false, false, false}, {true, true, true}, 1},
      {"an image below the wanted one busy: the driver hands out the wanted one while steering",
       {3, 1, 2},
       {false, false, false},
       {false, true, true},
       1},
      {"the program has an image below", {0, 2, 1}, {true, false, false}, {false, true, true}, 2},
      {"never presented comes first, the lowest first",
       {5, 0, 0},
       {false, false, false},
       {true, true, true},
       1},
      {"the wanted one busy: the driver's next one",
       {3, 1, 2},
       {false, false, false},
       {false, false, true},
       2},
  };
  for (const OrderCase& c : cases) {
    SCOPED_TRACE(c.name);
    PresentOrder order{c.presented, c.withProgram, {}};
    Driver driver{c.idle};
    const Steering steering = steer(order, [&] { return driver.acquire(); });
    const std::optional<uint32_t> gets =
        steering.handToProgram ? steering.handToProgram : driver.acquire();
    ASSERT_TRUE(gets.has_value());
    EXPECT_EQ(*gets, c.programGets);
    const std::optional<uint32_t> wanted = wantedImage(order);
    ASSERT_TRUE(wanted.has_value());
    EXPECT_EQ(std::count(steering.held.begin(), steering.held.end(), *wanted), 0);
    for (uint32_t held : steering.held) {
      EXPECT_LT(held, *wanted);
    }
  }
}

// Nothing is taken while the layer still holds images, or when the program has them all.
TEST(PresentOrderTest, SteersOnlyWhenItHoldsNothingAndAnImageIsLeft) {
  Driver driver{{true, true, true}};
  const auto acquire = [&] { return driver.acquire(); };
  EXPECT_TRUE(steer({{3, 1, 2}, {false, false, false}, {0}}, acquire).held.empty());
  const PresentOrder allWithProgram{{3, 1, 2}, {true, true, true}, {}};
  EXPECT_FALSE(wantedImage(allWithProgram).has_value());
  EXPECT_TRUE(steer(allWithProgram, acquire).held.empty());
  EXPECT_EQ(driver.calls, 0);
}

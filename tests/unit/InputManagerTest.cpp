/*
 * Feeds hand-made GLFW key and cursor events straight into the shared InputManager, without
 * opening a window, and checks what it reports. Key events change the held state and run their
 * callbacks at once, while cursor movement shows up as a delta after update(). The cursor tests
 * depend on call order, because each delta is measured between two updates.
 */
#include "platform/InputManager.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

// Callbacks registered in the tests capture locals by reference, so none may run once the test
// body has returned. The instance is shared, so it is reset both before and after each test.
class InputManagerTest : public ::testing::Test {
protected:
  void SetUp() override { input().resetForTesting(); }
  void TearDown() override { input().resetForTesting(); }
  static InputManager& input() { return InputManager::instance(); }
};

TEST_F(InputManagerTest, PressAndReleaseWithinOnePollRunBothListsAndLeaveKeyUp) {
  std::vector<std::string> log;
  input().onPress([&] { log.push_back("press"); }, GLFW_KEY_ESCAPE);
  input().onRelease([&] { log.push_back("release"); }, GLFW_KEY_ESCAPE);

  // Both events arrive before update(), so code that only compared key states at each update would
  // miss the tap.
  input().keyEvent(GLFW_KEY_ESCAPE, GLFW_PRESS);
  input().keyEvent(GLFW_KEY_ESCAPE, GLFW_RELEASE);
  input().update();

  EXPECT_EQ(log, (std::vector<std::string>{"press", "release"}));
  EXPECT_FALSE(input().isKeyDown(GLFW_KEY_ESCAPE));
}

TEST_F(InputManagerTest, KeyStatesFollowPressAndReleaseAndIgnoreRepeats) {
  int presses = 0;
  input().onPress([&] { ++presses; }, GLFW_KEY_COMMA);
  EXPECT_FALSE(input().isKeyDown(GLFW_KEY_COMMA)) << "a key never seen reads as up";

  input().keyEvent(GLFW_KEY_COMMA, GLFW_PRESS);
  EXPECT_TRUE(input().isKeyDown(GLFW_KEY_COMMA));
  EXPECT_EQ(presses, 1) << "the very first press runs its callbacks";

  input().keyEvent(GLFW_KEY_COMMA, GLFW_REPEAT);
  input().keyEvent(GLFW_KEY_COMMA, GLFW_REPEAT);
  EXPECT_EQ(presses, 1);
  EXPECT_TRUE(input().isKeyDown(GLFW_KEY_COMMA));

  input().keyEvent(GLFW_KEY_COMMA, GLFW_RELEASE);
  EXPECT_FALSE(input().isKeyDown(GLFW_KEY_COMMA));
}

TEST_F(InputManagerTest, ReleaseOfAKeyHeldBeforeStartRunsReleaseCallbacks) {
  int releases = 0;
  input().onRelease([&] { ++releases; }, GLFW_KEY_F3);
  // No press came first, so running the release callbacks cannot depend on the key having been
  // recorded as down.
  input().keyEvent(GLFW_KEY_F3, GLFW_RELEASE);
  EXPECT_EQ(releases, 1);
  EXPECT_FALSE(input().isKeyDown(GLFW_KEY_F3));
}

TEST_F(InputManagerTest, CallbacksRunInRegistrationOrderPerKey) {
  std::string order;
  input().onRelease([&] { order += "a"; }, GLFW_KEY_F2);
  input().onRelease([&] { order += "b"; }, GLFW_KEY_F2);
  input().onRelease([&] { order += "x"; }, GLFW_KEY_F4);
  input().onRelease([&] { order += "c"; }, GLFW_KEY_F2);
  input().keyReleased(GLFW_KEY_F2);
  EXPECT_EQ(order, "abc");
}

TEST_F(InputManagerTest, FirstUpdateSwallowsTheCursorJumpThenReportsDeltas) {
  input().cursorMoved(640.0, 360.0);
  input().update();
  EXPECT_EQ(input().cursorDelta(), std::make_pair(0.0f, 0.0f));

  input().cursorMoved(650.0, 355.0);
  input().cursorMoved(652.5, 350.0); // several events in one poll add up
  input().update();
  // Measured from the position at the last update: 652.5 - 640 = 12.5 and 350 - 360 = -10, with y
  // not flipped.
  EXPECT_EQ(input().cursorDelta(), std::make_pair(12.5f, -10.0f));

  input().update();
  EXPECT_EQ(input().cursorDelta(), std::make_pair(0.0f, 0.0f)) << "no movement, no delta";
}

TEST_F(InputManagerTest, AReleasedCursorMovesNothingAndRecapturingSwallowsTheJump) {
  input().cursorMoved(100.0, 100.0);
  input().update();
  input().setCursorReleased(true);
  input().cursorMoved(400.0, 50.0); // pointing at the overlay
  input().update();
  EXPECT_EQ(input().cursorDelta(), std::make_pair(0.0f, 0.0f));
  // A second move while released shows that more than the first one is ignored.
  input().cursorMoved(420.0, 60.0);
  input().update();
  EXPECT_EQ(input().cursorDelta(), std::make_pair(0.0f, 0.0f));

  input().setCursorReleased(false);
  input().cursorMoved(900.0, 700.0); // the captured cursor reappears elsewhere
  input().update();
  EXPECT_EQ(input().cursorDelta(), std::make_pair(0.0f, 0.0f));
  input().cursorMoved(905.0, 698.0);
  input().update();
  // The swallowed position is the new baseline: 905 - 900 = 5 and 698 - 700 = -2.
  EXPECT_EQ(input().cursorDelta(), std::make_pair(5.0f, -2.0f));
}

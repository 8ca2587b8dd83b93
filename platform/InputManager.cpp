/*
 * Turns GLFW's key and cursor events into state that can be polled and callbacks that run as the
 * event arrives. attach routes a window's events to the single instance. Cursor events only store
 * a position; update turns it into a movement, so cursorDelta tells the distance between the last
 * two update calls, however many events came between.
 */
#include "platform/InputManager.h"

#include <GLFW/glfw3.h>

namespace {

void keyCallback(GLFWwindow*, int key, int, int action, int) {
  InputManager::instance().keyEvent(key, action);
}

void cursorCallback(GLFWwindow*, double x, double y) {
  InputManager::instance().cursorMoved(x, y);
}

void runAll(const std::map<int, std::vector<InputManager::Callback>>& callbacks, int key) {
  auto it = callbacks.find(key);
  if (it == callbacks.end()) {
    return;
  }
  // Index loop: a callback may register further callbacks for the same key.
  for (size_t i = 0; i < it->second.size(); ++i) {
    it->second[i]();
  }
}

} // namespace

InputManager& InputManager::instance() {
  static InputManager* manager = new InputManager();
  return *manager;
}

void InputManager::attach(GLFWwindow* attached) {
  window = attached;
  glfwSetInputMode(window, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
  glfwSetKeyCallback(window, keyCallback);
  glfwSetCursorPosCallback(window, cursorCallback);
}

// GLFW's repeat events for a held key match neither branch, so press callbacks run once per press.
void InputManager::keyEvent(int key, int action) {
  if (action == GLFW_PRESS) {
    keyPressed(key);
  } else if (action == GLFW_RELEASE) {
    keyReleased(key);
  }
}

void InputManager::keyPressed(int key) {
  // Set before the callbacks run, so one that asks isKeyDown already sees the key as down.
  keyStates[key] = true;
  runAll(pressCallbacks, key);
}

void InputManager::keyReleased(int key) {
  keyStates[key] = false;
  runAll(releaseCallbacks, key);
}

void InputManager::cursorMoved(double x, double y) {
  cursorX = x;
  cursorY = y;
}

void InputManager::update() {
  deltaX = cursorX - lastX;
  deltaY = cursorY - lastY;
  // Moves on even while the cursor is free, so that movement is dropped rather than saved up.
  lastX = cursorX;
  lastY = cursorY;
  // The first position is measured from 0: a cursor starting at 400 would count as a jump of 400.
  if (firstUpdate || released) {
    firstUpdate = false;
    deltaX = 0.0;
    deltaY = 0.0;
  }
}

void InputManager::setCursorReleased(bool release) {
  if (release == released) {
    return;
  }
  released = release;
  if (!released) {
    firstUpdate = true;
  }
  if (window != nullptr) {
    glfwSetInputMode(window, GLFW_CURSOR, released ? GLFW_CURSOR_NORMAL : GLFW_CURSOR_DISABLED);
  }
}

bool InputManager::isKeyDown(int key) const {
  auto it = keyStates.find(key);
  // A key that has had no event yet counts as up.
  return it != keyStates.end() && it->second;
}

std::pair<float, float> InputManager::cursorDelta() const {
  return {static_cast<float>(deltaX), static_cast<float>(deltaY)};
}

void InputManager::onPress(Callback callback, int key) {
  pressCallbacks[key].push_back(std::move(callback));
}

void InputManager::onRelease(Callback callback, int key) {
  releaseCallbacks[key].push_back(std::move(callback));
}

void InputManager::resetForTesting() {
  keyStates.clear();
  pressCallbacks.clear();
  releaseCallbacks.clear();
  cursorX = cursorY = lastX = lastY = deltaX = deltaY = 0.0;
  firstUpdate = true;
  released = false;
  window = nullptr;
}

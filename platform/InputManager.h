#pragma once

#include <functional>
#include <map>
#include <utility>
#include <vector>

struct GLFWwindow;

// The one process-wide record of keyboard and mouse input. Created on first use, never destroyed.
class InputManager {
public:
  using Callback = std::function<void()>;

  static InputManager& instance();

  void attach(GLFWwindow* window);
  void update();

  bool isKeyDown(int key) const;
  std::pair<float, float> cursorDelta() const;

  void onPress(Callback callback, int key);
  void onRelease(Callback callback, int key);

  // Frees the captured cursor so it can point (the developer overlay), or captures it again.
  // While it is free, update reports no movement; after capturing it again, the first update
  // swallows the jump to wherever the cursor went meanwhile.
  void setCursorReleased(bool released);
  bool cursorReleased() const { return released; }

  // Event entry points; the GLFW callbacks forward here. Public so tests can feed events.
  void keyPressed(int key);
  void keyReleased(int key);
  void cursorMoved(double x, double y);
  void keyEvent(int key, int action);

  // Returns the manager to its start values (tests only; the program never resets it).
  void resetForTesting();

private:
  InputManager() = default;

  std::map<int, bool> keyStates;
  std::map<int, std::vector<Callback>> pressCallbacks;
  std::map<int, std::vector<Callback>> releaseCallbacks;
  double cursorX = 0.0;
  double cursorY = 0.0;
  double lastX = 0.0;
  double lastY = 0.0;
  double deltaX = 0.0;
  double deltaY = 0.0;
  bool firstUpdate = true;
  bool released = false;
  GLFWwindow* window = nullptr;
};

#pragma once

#include "platform/Settings.h"

#include <optional>

struct GLFWwindow;

// Holder of the program's one GLFW window.
class Window {
public:
  // Full-screen on the primary monitor in its current video mode, titled "Solvenne"; with a size
  // (the SOLVENNE_WINDOW switch), a resizable window of that size instead. Throws when the size
  // is beyond the screen's.
  void init(const std::optional<WindowSize>& size = std::nullopt);
  // Never true without a window.
  bool shouldClose() const;
  // Whether the framebuffer changed size since the last call (a resized or minimised window).
  bool takeResize();
  // From the framebuffer-size callback.
  void handleResize() { resized = true; }

  GLFWwindow* handle = nullptr;

private:
  bool resized = false;
};

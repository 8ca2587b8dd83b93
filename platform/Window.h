#pragma once

struct GLFWwindow;

// Holder of the program's one GLFW window.
class Window {
public:
  // Full-screen on the primary monitor in its current video mode, titled "Solvenne".
  void init();
  bool shouldClose() const;

  GLFWwindow* handle = nullptr;
};

#include "platform/Window.h"

#include <GLFW/glfw3.h>

#include <stdexcept>

void Window::init() {
  if (glfwInit() != GLFW_TRUE) {
    throw std::runtime_error("Failed to initialise GLFW!");
  }
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (monitor == nullptr) {
    throw std::runtime_error("No monitor found!");
  }
  const GLFWvidmode* mode = glfwGetVideoMode(monitor);
  if (mode == nullptr) {
    throw std::runtime_error("No video mode found for the primary monitor!");
  }
  glfwWindowHint(GLFW_RED_BITS, mode->redBits);
  glfwWindowHint(GLFW_GREEN_BITS, mode->greenBits);
  glfwWindowHint(GLFW_BLUE_BITS, mode->blueBits);
  glfwWindowHint(GLFW_REFRESH_RATE, mode->refreshRate);
  handle = glfwCreateWindow(mode->width, mode->height, "Solvenne", monitor, nullptr);
  if (handle == nullptr) {
    throw std::runtime_error("Failed to create window!");
  }
}

bool Window::shouldClose() const {
  return glfwWindowShouldClose(handle) != 0;
}

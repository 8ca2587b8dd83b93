/*
 * Opens the GLFW window, full-screen or at a given size, and turns its size changes into a flag.
 * GLFW's callback finds the Window through the user pointer and sets the flag; takeResize reads
 * and clears it, so several changes between two calls count as one. A step of init that fails
 * throws.
 */
#include "platform/Window.h"

#include <GLFW/glfw3.h>

#include <stdexcept>
#include <string>

namespace {

void framebufferResized(GLFWwindow* handle, int, int) {
  static_cast<Window*>(glfwGetWindowUserPointer(handle))->handleResize();
}

} // namespace

void Window::init(const std::optional<WindowSize>& size) {
  // Without a display server, glfwInit fails (or finds no monitor); the message then says how
  // to run without one.
  const char* const noDisplay = " (no display; SOLVENNE_HEADLESS=WIDTHxHEIGHT runs without one)";
  if (glfwInit() != GLFW_TRUE) {
    throw std::runtime_error(std::string("Failed to initialise GLFW!") + noDisplay);
  }
  // Hints apply to windows created after them. GLFW_NO_API stops GLFW from making an OpenGL
  // context, which a Vulkan surface cannot share a window with.
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHint(GLFW_RESIZABLE, size ? GLFW_TRUE : GLFW_FALSE);
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  if (monitor == nullptr) {
    throw std::runtime_error(std::string("No monitor found!") + noDisplay);
  }
  const GLFWvidmode* mode = glfwGetVideoMode(monitor);
  if (mode == nullptr) {
    throw std::runtime_error("No video mode found for the primary monitor!");
  }
  if (size) {
    // The limit is the monitor's current video mode; a size equal to it passes.
    if (size->width > static_cast<uint32_t>(mode->width) ||
        size->height > static_cast<uint32_t>(mode->height)) {
      throw std::runtime_error("SOLVENNE_WINDOW=\"" + std::to_string(size->width) + "x" +
                               std::to_string(size->height) + "\" is larger than the screen (" +
                               std::to_string(mode->width) + "x" + std::to_string(mode->height) +
                               ")");
    }
    handle = glfwCreateWindow(static_cast<int>(size->width), static_cast<int>(size->height),
                              "Solvenne", nullptr, nullptr);
  } else {
    // With colour depths and refresh rate equal to the current mode's, GLFW keeps the desktop's
    // video mode instead of switching the monitor to another.
    glfwWindowHint(GLFW_RED_BITS, mode->redBits);
    glfwWindowHint(GLFW_GREEN_BITS, mode->greenBits);
    glfwWindowHint(GLFW_BLUE_BITS, mode->blueBits);
    glfwWindowHint(GLFW_REFRESH_RATE, mode->refreshRate);
    handle = glfwCreateWindow(mode->width, mode->height, "Solvenne", monitor, nullptr);
  }
  if (handle == nullptr) {
    throw std::runtime_error("Failed to create window!");
  }
  // Only a window can change size; the full-screen one keeps to out-of-date swapchains.
  if (size) {
    // The pointer is set before the callback, which dereferences it unchecked. This Window must
    // therefore stay at the same address while the callback is installed.
    glfwSetWindowUserPointer(handle, this);
    glfwSetFramebufferSizeCallback(handle, framebufferResized);
  }
}

bool Window::takeResize() {
  const bool was = resized;
  resized = false;
  return was;
}

bool Window::shouldClose() const {
  return handle != nullptr && glfwWindowShouldClose(handle) != 0;
}

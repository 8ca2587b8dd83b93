#pragma once

#include <GLFW/glfw3.h>

// The keys the program reacts to, by name. The values are GLFW's key codes, which the input
// manager records.
namespace Key {
inline constexpr int Escape = GLFW_KEY_ESCAPE;
inline constexpr int F1 = GLFW_KEY_F1;
inline constexpr int F2 = GLFW_KEY_F2;
inline constexpr int F3 = GLFW_KEY_F3;
inline constexpr int F4 = GLFW_KEY_F4;
inline constexpr int F5 = GLFW_KEY_F5;
inline constexpr int F6 = GLFW_KEY_F6;
inline constexpr int F7 = GLFW_KEY_F7;
inline constexpr int F11 = GLFW_KEY_F11;
inline constexpr int F12 = GLFW_KEY_F12;
inline constexpr int W = GLFW_KEY_W;
inline constexpr int A = GLFW_KEY_A;
inline constexpr int S = GLFW_KEY_S;
inline constexpr int D = GLFW_KEY_D;
inline constexpr int Q = GLFW_KEY_Q;
inline constexpr int E = GLFW_KEY_E;
inline constexpr int Comma = GLFW_KEY_COMMA;
inline constexpr int Period = GLFW_KEY_PERIOD;
} // namespace Key

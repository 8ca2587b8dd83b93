#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// The pieces every developer-switch parser shares.

// Throws the switch's one message: VARIABLE="value" is not valid: expected ...
[[noreturn]] inline void badSwitchValue(const char* variable, const std::string& value,
                                        const std::string& expected) {
  throw std::runtime_error(std::string(variable) + "=\"" + value + "\" is not valid: expected " +
                           expected);
}

// An on/off switch: "1" on, "0" off, null (unset) nullopt; anything else throws the switch's
// message.
inline std::optional<bool> parseOnOffSwitch(const char* variable, const char* value) {
  if (value == nullptr) {
    return std::nullopt;
  }
  const std::string text = value;
  if (text != "0" && text != "1") {
    badSwitchValue(variable, text, "1 (on) or 0 (off)");
  }
  return text == "1";
}

// A whole number from 1 to max written in digits only (no sign, no spaces, no exponent).
inline bool parseSwitchCount(const std::string& text, uint32_t max, uint32_t& count) {
  if (text.empty() || text.size() > 10 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const unsigned long long value = std::stoull(text);
  if (value < 1 || value > max) {
    return false;
  }
  count = static_cast<uint32_t>(value);
  return true;
}

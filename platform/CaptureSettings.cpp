#include "platform/CaptureSettings.h"

#include "platform/CommaList.h"
#include "platform/Keys.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

namespace {

constexpr const char* kFramesVariable = "SOLVENNE_CAPTURE_FRAMES";
constexpr const char* kDirectoryVariable = "SOLVENNE_CAPTURE_DIR";
constexpr const char* kKeysVariable = "SOLVENNE_CAPTURE_KEYS";

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Digits only (no sign, no exponent), 1 to kMaxFrame.
bool parseFrame(const std::string& text, uint32_t& frame) {
  if (text.empty() || text.size() > 7 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  const unsigned long value = std::stoul(text);
  if (value < 1 || value > CaptureSettings::kMaxFrame) {
    return false;
  }
  frame = static_cast<uint32_t>(value);
  return true;
}

bool parseKey(const std::string& text, int& key) {
  if (text.size() != 2 || (text[0] != 'F' && text[0] != 'f') || text[1] < '1' || text[1] > '6') {
    return false;
  }
  key = Key::F1 + (text[1] - '1');
  return true;
}

[[noreturn]] void badValue(const char* variable, const std::string& value, const char* expected) {
  throw std::runtime_error(std::string(variable) + "=\"" + value + "\" is not valid: expected " +
                           expected);
}

} // namespace

bool CaptureSettings::captures(uint32_t frame) const {
  return std::binary_search(frames.begin(), frames.end(), frame);
}

std::string CaptureSettings::pathFor(uint32_t frame) const {
  char name[32];
  std::snprintf(name, sizeof(name), "frame-%06u.png", static_cast<unsigned>(frame));
  return (std::filesystem::path(directory) / name).string();
}

CaptureSettings parseCaptureSettings(const char* frames, const char* directory, const char* keys) {
  CaptureSettings settings;
  const std::string framesExpected = "frame numbers from 1 to " +
                                     std::to_string(CaptureSettings::kMaxFrame) +
                                     " separated by commas, e.g. 1,30,90";
  if (frames != nullptr) {
    for (const std::string& item : splitCommaList(frames)) {
      uint32_t frame = 0;
      if (!parseFrame(trim(item), frame)) {
        badValue(kFramesVariable, frames, framesExpected.c_str());
      }
      settings.frames.push_back(frame);
    }
    std::sort(settings.frames.begin(), settings.frames.end());
    settings.frames.erase(std::unique(settings.frames.begin(), settings.frames.end()),
                          settings.frames.end());
  }

  if (directory != nullptr) {
    if (*directory == '\0') {
      badValue(kDirectoryVariable, directory, "a directory");
    }
    settings.directory = directory;
  }

  if (keys != nullptr) {
    const char* keysExpected = "frame:key pairs with keys F1 to F6 separated by commas, e.g. 30:F3";
    for (const std::string& item : splitCommaList(keys)) {
      const std::string pair = trim(item);
      const size_t colon = pair.find(':');
      CaptureKey entry;
      if (colon == std::string::npos || !parseFrame(trim(pair.substr(0, colon)), entry.frame) ||
          !parseKey(trim(pair.substr(colon + 1)), entry.key)) {
        badValue(kKeysVariable, keys, keysExpected);
      }
      settings.keys.push_back(entry);
    }
    std::stable_sort(settings.keys.begin(), settings.keys.end(),
                     [](const CaptureKey& a, const CaptureKey& b) { return a.frame < b.frame; });
  }

  // Keys without captured frames would drive a normal run that never ends by itself.
  if (!settings.active() && keys != nullptr) {
    throw std::runtime_error(std::string(kKeysVariable) + " is set, but " + kFramesVariable +
                             " (the frames to capture) is not");
  }
  return settings;
}

/*
 * Turns the text of the capture switches into one CaptureSettings value, which then answers
 * questions about single frames. Lists are split at commas, trimmed item by item and sorted by
 * frame, and ranges are merged as well. captures() relies on that order for its binary search, and
 * lastFrame() for reading the end of the run from the final range. Malformed text is reported with
 * the name of its switch.
 */
#include "platform/CaptureSettings.h"

#include "platform/CommaList.h"
#include "platform/Keys.h"
#include "platform/SwitchValues.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <stdexcept>

namespace {

constexpr const char* kFramesVariable = "SOLVENNE_CAPTURE_FRAMES";
constexpr const char* kDirectoryVariable = "SOLVENNE_CAPTURE_DIR";
constexpr const char* kKeysVariable = "SOLVENNE_CAPTURE_KEYS";
constexpr const char* kFastForwardVariable = "SOLVENNE_CAPTURE_FAST_FORWARD";
constexpr const char* kFormatVariable = "SOLVENNE_CAPTURE_FORMAT";

std::string trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  // Text of blanks alone has no first character to keep, and substr() would throw on npos.
  if (first == std::string::npos) {
    return "";
  }
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool parseFrame(const std::string& text, uint32_t& frame) {
  return parseSwitchCount(text, CaptureSettings::kMaxFrame, frame);
}

// A frame or a range first-last (spaces allowed around the dash), first <= last.
bool parseRange(const std::string& text, FrameRange& range) {
  const size_t dash = text.find('-');
  if (dash == std::string::npos) {
    if (!parseFrame(text, range.first)) {
      return false;
    }
    range.last = range.first;
    return true;
  }
  // "30 - 40" splits into "30 " and " 40", which parse once trimmed; "40-30" parses too but fails
  // the order test.
  return parseFrame(trim(text.substr(0, dash)), range.first) &&
         parseFrame(trim(text.substr(dash + 1)), range.last) && range.first <= range.last;
}

bool parseKey(const std::string& text, int& key) {
  // Exactly two characters are accepted, so "F10" is refused rather than read as F1.
  if (text.size() != 2 || (text[0] != 'F' && text[0] != 'f') || text[1] < '1' || text[1] > '7') {
    return false;
  }
  // Counts on the function keys having consecutive codes: "F3" gives F1 + 2.
  key = Key::F1 + (text[1] - '1');
  return true;
}

} // namespace

bool CaptureSettings::captures(uint32_t frame) const {
  // The first range that starts after the frame; the one before it is the only one that can
  // hold it.
  const auto after =
      std::upper_bound(ranges.begin(), ranges.end(), frame,
                       [](uint32_t value, const FrameRange& range) { return value < range.first; });
  // With ranges 1-1, 30-40 and 90-90, frames 35 and 50 both find 90-90 as the next range and test
  // 30-40: 35 lies within it, 50 is past its end. A frame before the first range has no
  // predecessor to test.
  return after != ranges.begin() && frame <= std::prev(after)->last;
}

std::string CaptureSettings::pathFor(uint32_t frame) const {
  char name[32];
  // Padding to six digits makes frame 42 "frame-000042.png"; a seven-digit frame simply gets a
  // longer name.
  std::snprintf(name, sizeof(name), "frame-%06u.png", static_cast<unsigned>(frame));
  return (std::filesystem::path(directory) / name).string();
}

CaptureSettings parseCaptureSettings(const char* frames, const char* directory, const char* keys,
                                     const char* fastForward, const char* format) {
  CaptureSettings settings;
  const std::string framesExpected =
      "frame numbers from 1 to " + std::to_string(CaptureSettings::kMaxFrame) +
      " and ranges first-last of them (first not after last), separated by commas, e.g. 1,30-40,90";
  if (frames != nullptr) {
    std::vector<FrameRange> items;
    for (const std::string& item : splitCommaList(frames)) {
      FrameRange range;
      if (!parseRange(trim(item), range)) {
        badSwitchValue(kFramesVariable, frames, framesExpected.c_str());
      }
      items.push_back(range);
    }
    // The merge below compares each range only with the last one kept, which is enough only in
    // ascending order of first frames.
    std::sort(items.begin(), items.end(),
              [](const FrameRange& a, const FrameRange& b) { return a.first < b.first; });
    // Ranges that overlap or touch become one.
    for (const FrameRange& range : items) {
      // 1-5 and 6-9 touch, since 6 <= 5 + 1, and become 1-9. The larger end is kept because a
      // range can lie inside the one before: 1-10 followed by 3-4 stays 1-10.
      if (!settings.ranges.empty() && range.first <= settings.ranges.back().last + 1) {
        settings.ranges.back().last = std::max(settings.ranges.back().last, range.last);
      } else {
        settings.ranges.push_back(range);
      }
    }
  }

  if (directory != nullptr) {
    if (*directory == '\0') {
      badSwitchValue(kDirectoryVariable, directory, "a directory");
    }
    settings.directory = directory;
  }

  if (keys != nullptr) {
    const char* keysExpected = "frame:key pairs with keys F1 to F7 separated by commas, e.g. 30:F3";
    for (const std::string& item : splitCommaList(keys)) {
      const std::string pair = trim(item);
      const size_t colon = pair.find(':');
      CaptureKey entry;
      // The colon test has to come first: npos + 1 wraps to 0, so without it the whole text would
      // be taken for the key.
      if (colon == std::string::npos || !parseFrame(trim(pair.substr(0, colon)), entry.frame) ||
          !parseKey(trim(pair.substr(colon + 1)), entry.key)) {
        badSwitchValue(kKeysVariable, keys, keysExpected);
      }
      settings.keys.push_back(entry);
    }
    // The frame loop walks this list once with a rising index, so it must ascend by frame. The
    // stable sort keeps keys of the same frame in the order given.
    std::stable_sort(settings.keys.begin(), settings.keys.end(),
                     [](const CaptureKey& a, const CaptureKey& b) { return a.frame < b.frame; });
  }

  settings.fastForward = parseOnOffSwitch(kFastForwardVariable, fastForward).value_or(false);

  if (format != nullptr) {
    const std::string text = format;
    if (text == "raw") {
      settings.format = CaptureFormat::Raw;
    } else if (text != "png") {
      badSwitchValue(kFormatVariable, text,
                     "png (picture files) or raw (RGBA bytes on standard output)");
    }
  }

  // Keys without captured frames would drive a normal run that never ends by itself, and
  // fast-forward without them would draw nothing.
  for (const auto& [variable, set] : {std::pair{kKeysVariable, keys != nullptr},
                                      std::pair{kFastForwardVariable, settings.fastForward},
                                      std::pair{kFormatVariable, format != nullptr}}) {
    // Fast-forward counts by its parsed value, so switching it off explicitly is accepted without
    // frames. The keys and the format count as soon as they are set, even when the format is the
    // default png.
    if (!settings.active() && set) {
      throw std::runtime_error(std::string(variable) + " is set, but " + kFramesVariable +
                               " (the frames to capture) is not");
    }
  }
  return settings;
}

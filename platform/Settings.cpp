/*
 * Turns the environment's switches into one Settings value, reading each variable through the
 * lookup the caller supplies. parseSettings drives the small parsers above it: each takes a raw
 * value, gives the default for null and throws on text it does not accept, so the first bad switch
 * ends the parse. Order matters where one setting decides another: the capture settings are read
 * before the checks on their directory and format, and the capture layer's switch before the cache
 * path. Pairs of switches that exclude each other are refused once both are parsed. The file
 * system is probed as well, so that an unusable directory fails here and not later in the run.
 */
#include "platform/Settings.h"

#include "platform/SwitchValues.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// "0" or "1"; unset is off.
bool parseSwitch(const char* variable, const char* value) {
  return parseOnOffSwitch(variable, value).value_or(false);
}

ValidationMode parseValidation(const char* value) {
  if (value == nullptr) {
    return ValidationMode::Off;
  }
  const std::string text = value;
  if (text == "0") {
    return ValidationMode::Off;
  }
  if (text == "1") {
    return ValidationMode::On;
  }
  if (text == "gpu") {
    return ValidationMode::GpuAssisted;
  }
  // The match is exact, so "GPU" or an empty value ends up here. No return follows because
  // badSwitchValue is declared noreturn.
  badSwitchValue("SOLVENNE_VALIDATION", text, "1 (on), gpu (with GPU-assisted checks) or 0 (off)");
}

// A size WIDTHxHEIGHT of at least the smallest useful window; largest: what `largest` says.
std::optional<WindowSize> parseSize(const char* variable, const char* value,
                                    const std::string& largest) {
  if (value == nullptr) {
    return std::nullopt;
  }
  const std::string text = value;
  // `largest` only words the message; the limit enforced below is kMax on each side, whatever the
  // text says.
  const std::string expected = "a size WIDTHxHEIGHT from " + std::to_string(WindowSize::kMinWidth) +
                               "x" + std::to_string(WindowSize::kMinHeight) + " to " + largest +
                               ", e.g. 1280x720";
  const size_t x = text.find_first_of("xX");
  WindowSize size;
  // "1280x720" splits at the x into 1280 and 720. A second x stays in the height's text
  // ("1280x720x2" leaves "720x2") and fails the digits-only check, as does an empty side. The npos
  // test must come first: npos + 1 wraps to 0, and the whole text would be taken for the height.
  if (x == std::string::npos ||
      !parseSwitchCount(text.substr(0, x), WindowSize::kMax, size.width) ||
      !parseSwitchCount(text.substr(x + 1), WindowSize::kMax, size.height) ||
      size.width < WindowSize::kMinWidth || size.height < WindowSize::kMinHeight) {
    badSwitchValue(variable, text, expected);
  }
  return size;
}

std::string parseGpu(const char* value) {
  if (value == nullptr) {
    return "";
  }
  const std::string text = value;
  // all_of is true for an empty range, so an empty value is refused along with a blank one;
  // otherwise it would look like an unset switch. The lambda takes unsigned char because isspace
  // is undefined for negative values.
  if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); })) {
    badSwitchValue(
        "SOLVENNE_GPU", text,
        "an index in the list of devices or a part of a device's name, e.g. 0 or llvmpipe");
  }
  return text;
}

PresentModeRequest parsePresentMode(const char* value) {
  if (value == nullptr) {
    return PresentModeRequest::Standard;
  }
  const std::string text = value;
  // Standard is missing from this list on purpose: it is what an unset switch gives, and the text
  // "standard" is refused. Comparing with presentModeName keeps each spelling in one place.
  for (PresentModeRequest mode : {PresentModeRequest::Fifo, PresentModeRequest::FifoRelaxed,
                                  PresentModeRequest::Mailbox, PresentModeRequest::Immediate}) {
    if (text == presentModeName(mode)) {
      return mode;
    }
  }
  badSwitchValue("SOLVENNE_PRESENT_MODE", text, "fifo, fifo-relaxed, mailbox or immediate");
}

std::string parseFrameLog(const char* value) {
  if (value == nullptr) {
    return "";
  }
  // An empty result means no log, so a variable that is set but empty is an error and not a silent
  // way to switch the log off.
  if (*value == '\0') {
    badSwitchValue("SOLVENNE_FRAME_LOG", value, "the path of a CSV file to write");
  }
  return value;
}

StopAfter parseStopAfter(const char* value) {
  StopAfter stop;
  if (value == nullptr) {
    return stop;
  }
  const std::string text = value;
  // The last character picks the unit: "30s" sets seconds to 30 and leaves frames at 0, "600" sets
  // frames to 600 and leaves seconds at 0. A lone "s" leaves an empty number, which
  // parseSwitchCount refuses.
  const bool seconds = !text.empty() && text.back() == 's';
  const std::string number = seconds ? text.substr(0, text.size() - 1) : text;
  const bool good = seconds ? parseSwitchCount(number, StopAfter::kMaxSeconds, stop.seconds)
                            : parseSwitchCount(number, StopAfter::kMaxFrames, stop.frames);
  if (!good) {
    badSwitchValue("SOLVENNE_STOP_AFTER", text,
                   "a number of frames from 1 to " + std::to_string(StopAfter::kMaxFrames) +
                       " (e.g. 600) or of seconds followed by s (e.g. 30s)");
  }
  return stop;
}

// Captured frames are written at the end of a long run: a directory that refuses files is found
// out at start-up instead, by making (and removing) a file in it.
void requireWritableDirectory(const std::string& directory) {
  // mkstemp overwrites the six X in place, so they must end the name and the string must be
  // writable; afterwards probe holds the real name, which unlink needs.
  std::string probe = (fs::path(directory) / ".solvenne-capture-probe.XXXXXX").string();
  const int fd = ::mkstemp(probe.data());
  if (fd < 0) {
    throw std::runtime_error("SOLVENNE_CAPTURE_DIR=\"" + directory +
                             "\" cannot be written: " + std::strerror(errno));
  }
  ::close(fd);
  ::unlink(probe.c_str());
}

// An empty string is not absolute either: its first character is the terminator.
bool absolute(const char* path) {
  return path != nullptr && path[0] == '/';
}

} // namespace

const char* presentModeName(PresentModeRequest mode) {
  // With no default label, compilers can warn when a new enumerator is not handled here. Standard
  // leaves the switch for the return below it.
  switch (mode) {
  case PresentModeRequest::Fifo:
    return "fifo";
  case PresentModeRequest::FifoRelaxed:
    return "fifo-relaxed";
  case PresentModeRequest::Mailbox:
    return "mailbox";
  case PresentModeRequest::Immediate:
    return "immediate";
  case PresentModeRequest::Standard:
    break;
  }
  return "standard";
}

fs::path pipelineCacheFile(const char* xdgCacheHome, const char* home) {
  // An empty variable counts as a relative one, so XDG_CACHE_HOME="" falls through to HOME.
  if (absolute(xdgCacheHome)) {
    return fs::path(xdgCacheHome) / "solvenne" / "pipeline-cache.bin";
  }
  if (absolute(home)) {
    return fs::path(home) / ".cache" / "solvenne" / "pipeline-cache.bin";
  }
  return {};
}

Settings parseSettings(const EnvironmentLookup& lookup) {
  Settings settings;
  DeviceSettings& device = settings.device;
  RendererSettings& renderer = settings.renderer;
  device.validation = parseValidation(lookup("SOLVENNE_VALIDATION"));
  renderer.gpuTiming = parseSwitch("SOLVENNE_GPU_TIMING", lookup("SOLVENNE_GPU_TIMING"));
  renderer.capture =
      parseCaptureSettings(lookup("SOLVENNE_CAPTURE_FRAMES"), lookup("SOLVENNE_CAPTURE_DIR"),
                           lookup("SOLVENNE_CAPTURE_KEYS"), lookup("SOLVENNE_CAPTURE_FAST_FORWARD"),
                           lookup("SOLVENNE_CAPTURE_FORMAT"));
  // Raw frames go to standard output; the directory then takes no files.
  if (renderer.capture.active() && renderer.capture.format == CaptureFormat::Png) {
    // The error_code overload returns false for a missing or unreachable path instead of throwing
    // its own exception, so the user gets the message that names the switch.
    std::error_code error;
    if (!fs::is_directory(renderer.capture.directory, error)) {
      throw std::runtime_error("SOLVENNE_CAPTURE_DIR=\"" + renderer.capture.directory +
                               "\" is not a directory");
    }
    requireWritableDirectory(renderer.capture.directory);
  }
  renderer.skippedPasses = parseSkippedPasses(lookup("SOLVENNE_SKIP_PASSES"));
  settings.renderDoc =
      parseRenderDocSettings(lookup("SOLVENNE_RENDERDOC_FRAME"), lookup("SOLVENNE_RENDERDOC_DIR"));
  // The capture layer's own switch: any other value leaves the layer out, as the loader does.
  const char* layer = lookup("ENABLE_VULKAN_RENDERDOC_CAPTURE");
  // The null test must come first, since a std::string cannot be built from null.
  device.renderDocLayer = layer != nullptr && std::string(layer) == "1";
  // The frame-capture layer reports a cache identity of its own, new in every run: a file it
  // wrote never fits the next run, and writing one would replace the driver's good cache.
  if (!device.renderDocLayer) {
    device.pipelineCacheFile = pipelineCacheFile(lookup("XDG_CACHE_HOME"), lookup("HOME"));
  }
  settings.window = parseSize("SOLVENNE_WINDOW", lookup("SOLVENNE_WINDOW"), "the screen's size");
  const std::string largest = std::to_string(WindowSize::kMax);
  settings.ownImageSize =
      parseSize("SOLVENNE_HEADLESS", lookup("SOLVENNE_HEADLESS"), largest + "x" + largest);
  // Both values have passed their own checks by now, so a malformed size is reported before the
  // conflict.
  if (settings.ownImageSize && settings.window) {
    throw std::runtime_error("SOLVENNE_HEADLESS and SOLVENNE_WINDOW are both set: a headless run "
                             "has no window; set one of them");
  }
  // A full-screen run leaves settings.window empty and passes this check.
  if (renderer.capture.active() && renderer.capture.format == CaptureFormat::Raw &&
      settings.window) {
    throw std::runtime_error(
        "SOLVENNE_CAPTURE_FORMAT=raw and SOLVENNE_WINDOW are both set: raw frames must all have "
        "one size, and a window can be resized; use SOLVENNE_HEADLESS=WIDTHxHEIGHT instead");
  }
  device.gpu = parseGpu(lookup("SOLVENNE_GPU"));
  settings.presentMode = parsePresentMode(lookup("SOLVENNE_PRESENT_MODE"));
  settings.frameLog = parseFrameLog(lookup("SOLVENNE_FRAME_LOG"));
  // A variable that is set but empty is not the same as an unset one: the empty path is no
  // directory, so it throws instead of choosing the default scene.
  if (const char* scene = lookup("SOLVENNE_SCENE"); scene != nullptr) {
    std::error_code error;
    if (!fs::is_directory(scene, error)) {
      throw std::runtime_error(std::string("SOLVENNE_SCENE=\"") + scene +
                               "\" is not a directory (a scene directory holds export/scene.json, "
                               "export/particles.json and camera.json)");
    }
    settings.sceneDirectory = scene;
  }
  settings.stopAfter = parseStopAfter(lookup("SOLVENNE_STOP_AFTER"));
  renderer.shaderReload = parseSwitch("SOLVENNE_SHADER_RELOAD", lookup("SOLVENNE_SHADER_RELOAD"));
  // These arguments all have one type, so two swapped lookups would still compile; keep them in
  // the order of parseQualityChoice's parameters.
  settings.quality = parseQualityChoice(
      lookup("SOLVENNE_QUALITY"), lookup("SOLVENNE_MSAA"), lookup("SOLVENNE_SAMPLE_SHADING"),
      lookup("SOLVENNE_RENDER_SCALE"), lookup("SOLVENNE_SHADOW_MAP"),
      lookup("SOLVENNE_TERRAIN_DETAIL"), lookup("SOLVENNE_SAND_DETAIL"),
      lookup("SOLVENNE_PARTICLE_DETAIL"), lookup("SOLVENNE_TARGET_FPS"));
  return settings;
}

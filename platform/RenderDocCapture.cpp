/*
 * Connects the program to a RenderDoc layer already in the process and captures one chosen frame
 * through it. attach finds the interface and sets the capture key and file prefix. Until it has
 * succeeded beforeFrame does nothing, and afterFrame acts only on a capture that beforeFrame
 * started, so the frame loop can call both on each pass with or without RenderDoc.
 */
#include "platform/RenderDocCapture.h"

#include "platform/SwitchValues.h"

#include <renderdoc_app.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace {

constexpr const char* kFrameVariable = "SOLVENNE_RENDERDOC_FRAME";
constexpr const char* kDirectoryVariable = "SOLVENNE_RENDERDOC_DIR";

// The class holds the interface as void*, which keeps renderdoc_app.h out of the header; this
// gives it its type back.
RENDERDOC_API_1_4_0* interfaceOf(void* api) {
  return static_cast<RENDERDOC_API_1_4_0*>(api);
}

} // namespace

RenderDocSettings parseRenderDocSettings(const char* frame, const char* directory) {
  RenderDocSettings settings;
  if (frame != nullptr) {
    if (!parseSwitchCount(frame, RenderDocSettings::kMaxFrame, settings.frame)) {
      badSwitchValue(kFrameVariable, frame,
                     "a frame number from 1 to " + std::to_string(RenderDocSettings::kMaxFrame));
    }
  }
  if (directory != nullptr) {
    // An empty value is an error, not a way to ask for the default directory.
    if (*directory == '\0') {
      badSwitchValue(kDirectoryVariable, directory, "a directory");
    }
    settings.directory = directory;
  }
  return settings;
}

RenderDocCapture::RenderDocCapture(RenderDocSettings settings) : settings(std::move(settings)) {}

std::string RenderDocCapture::pathTemplate() const {
  return (std::filesystem::path(settings.directory) / "solvenne").string();
}

void RenderDocCapture::attach() {
  // Only a layer the loader has already brought in counts: RTLD_NOLOAD never loads the library.
  void* library = dlopen("librenderdoc.so", RTLD_NOW | RTLD_NOLOAD);
  // Stays null both when the library is absent and when it lacks the symbol, so one test below
  // covers both.
  pRENDERDOC_GetAPI getApi =
      library != nullptr ? reinterpret_cast<pRENDERDOC_GetAPI>(dlsym(library, "RENDERDOC_GetAPI"))
                         : nullptr;
  void* found = nullptr;
  if (getApi == nullptr || getApi(eRENDERDOC_API_Version_1_4_0, &found) != 1 || found == nullptr) {
    if (library != nullptr) {
      dlclose(library); // drops only the reference NOLOAD took
    }
    if (settings.frame != 0) {
      std::cerr << "Warning: " << kFrameVariable << " is ignored: the RenderDoc capture layer is "
                << "not loaded; set ENABLE_VULKAN_RENDERDOC_CAPTURE=1 to load it" << std::endl;
    }
    return;
  }

  // A failure here is not judged by itself: what counts is whether a directory is there
  // afterwards.
  std::error_code error;
  std::filesystem::create_directories(settings.directory, error);
  if (!std::filesystem::is_directory(settings.directory, error)) {
    throw std::runtime_error("The RenderDoc capture directory \"" + settings.directory +
                             "\" cannot be created (" + kDirectoryVariable + " sets it)");
  }
  // An absolute prefix keeps captures in place if the working directory changes later; if it
  // cannot be formed, the relative one serves.
  std::filesystem::path absolute = std::filesystem::absolute(pathTemplate(), error);
  const std::string prefix = error ? pathTemplate() : absolute.lexically_normal().string();

  // Set only after the directory check, so attached() stays false when that throws. The library
  // reference is kept from here on, since api points into it.
  api = found;
  RENDERDOC_API_1_4_0& renderDoc = *interfaceOf(api);
  RENDERDOC_InputButton captureKey = eRENDERDOC_Key_F11;
  renderDoc.SetCaptureKeys(&captureKey, 1);
  renderDoc.SetCaptureFilePathTemplate(prefix.c_str());
  std::cout << "RenderDoc captures on: press F11 to capture a frame; captures go to " << prefix
            << "_*.rdc" << std::endl;
}

void RenderDocCapture::beforeFrame(uint32_t frame) {
  if (api == nullptr || capturing || settings.frame == 0 || frame != settings.frame) {
    return;
  }
  // Null device and window: the one device and window of the program.
  interfaceOf(api)->StartFrameCapture(nullptr, nullptr);
  capturing = true;
}

void RenderDocCapture::afterFrame(uint32_t presented) {
  // A pass that presents nothing leaves the count behind and the capture open: for frame 5,
  // presented 4 returns here and the capture runs on into the next pass.
  if (!capturing || presented < settings.frame) {
    return;
  }
  // Copied for the messages, as the setting is cleared below to stop beforeFrame from starting
  // again.
  const uint32_t frame = settings.frame;
  capturing = false;
  settings.frame = 0; // once per run
  RENDERDOC_API_1_4_0& renderDoc = *interfaceOf(api);
  if (renderDoc.EndFrameCapture(nullptr, nullptr) != 1) {
    std::cerr << "Warning: RenderDoc could not write the capture of frame " << frame << std::endl;
    return;
  }
  // The newest capture has the highest index. The first GetCapture, without a buffer, asks for the
  // path's length; the second fetches the path.
  const uint32_t count = renderDoc.GetNumCaptures();
  uint32_t length = 0;
  if (count == 0 || renderDoc.GetCapture(count - 1, nullptr, &length, nullptr) != 1 ||
      length == 0) {
    std::cerr << "Warning: RenderDoc wrote the capture of frame " << frame
              << " but does not tell where" << std::endl;
    return;
  }
  std::vector<char> path(length + 1, '\0'); // whether the length counts the end is not said
  renderDoc.GetCapture(count - 1, path.data(), &length, nullptr);
  std::cout << "RenderDoc capture of frame " << frame << ": " << path.data() << std::endl;
}

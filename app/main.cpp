/*
 * Reads the settings from the environment, runs the application and turns a std::exception into a
 * message on standard error and exit status 1.
 */
#include "app/Application.h"
#include "app/Environment.h"
#include "platform/EndRequest.h"
#include "platform/StandardOutput.h"

#include <exception>
#include <iostream>
#include <utility>

int main() {
  endOnSignals();
  try {
    // A malformed switch ends the run before anything is created.
    Settings settings = settingsFromEnvironment();
    CaptureSettings& capture = settings.renderer.capture;
    if (capture.active() && capture.format == CaptureFormat::Raw) {
      // Set before the move below, as the application holds its settings as const.
      capture.rawOutput = divertStandardOutput();
    }
    Application application(std::move(settings));
    application.run();
  } catch (const std::exception& error) {
    std::cerr << error.what() << std::endl;
    return 1;
  }
  return 0;
}

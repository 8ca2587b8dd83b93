#pragma once

#include <string>

// Where live shader reload stands, for the overlay to show while its switch is on.
struct ShaderReloadStatus {
  // False when the sources could not be found: reload is then off for the run.
  bool watching = false;
  // The last reload, once there was one.
  bool reloaded = false;
  std::string file; // as saved, relative to the source directory ("include/lighting.glsl")
  bool succeeded = false;
  std::string outcome;  // the pipelines rebuilt, or what went wrong
  double seconds = 0.0; // from noticing the save to the new pipelines
  std::string clock;    // the local time of the reload, "HH:MM:SS"
};

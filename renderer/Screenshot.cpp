/*
 * Picks the file name for the next screenshot and makes sure its directory exists; the image
 * itself is written elsewhere.
 */
#include "renderer/Screenshot.h"

#include <cstdio>
#include <stdexcept>
#include <system_error>

std::filesystem::path screenshotPath(const std::filesystem::path& directory, const std::tm& when) {
  char stamp[64];
  // std::tm counts years from 1900 and months from 0, so 125 and 0 print as 2025 and 01.
  std::snprintf(stamp, sizeof(stamp), "solvenne-%04d-%02d-%02d_%02d-%02d-%02d", when.tm_year + 1900,
                when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
  std::filesystem::path path = directory / (std::string(stamp) + ".png");
  std::error_code error;
  // With the plain name and "-2" taken, this stops at "-3". A failing exists() returns false,
  // which ends the loop too.
  for (int suffix = 2; std::filesystem::exists(path, error); ++suffix) {
    path = directory / (std::string(stamp) + "-" + std::to_string(suffix) + ".png");
  }
  return path;
}

std::filesystem::path prepareScreenshot(const std::filesystem::path& directory) {
  std::error_code error;
  // A directory that is already there is not an error.
  std::filesystem::create_directories(directory, error);
  if (error || !std::filesystem::is_directory(directory)) {
    const std::string reason = error ? error.message() : "it is not a directory";
    throw std::runtime_error("cannot use the screenshot directory \"" + directory.string() +
                             "\": " + reason);
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return screenshotPath(directory, local);
}

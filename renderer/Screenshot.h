#pragma once

#include <ctime>
#include <filesystem>
#include <string>

// F12 saves the presented image as screenshots/solvenne-YYYY-MM-DD_HH-MM-SS.png under the working
// directory.
inline constexpr const char* kScreenshotDirectory = "screenshots";

// The file for a screenshot taken at local time `when` in directory: named by date and time, with
// "-2", "-3", ... added when a file of that name exists (several screenshots in one second).
std::filesystem::path screenshotPath(const std::filesystem::path& directory, const std::tm& when);

// Creates the directory if needed and returns the path of the next screenshot. Throws
// std::runtime_error, naming the directory and the reason, when it cannot be created.
std::filesystem::path prepareScreenshot(const std::filesystem::path& directory);

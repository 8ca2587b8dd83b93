/*
 * Checks how screenshot files are named and where they are put. The name is made from a calendar
 * time, and a name already taken on disk gets a counter that starts at 2. Each test works in an
 * emptied directory of its own, so the files it writes itself decide the next name.
 */
#include "renderer/Screenshot.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

// Emptied first, since files left by an earlier run would shift the expected counters.
std::filesystem::path freshDirectory(const char* name) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / "solvenne-unit-tests" / name;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// std::tm counts years from 1900 and months from 0, so March 2026 is stored as 126 and 2.
std::tm at(int year, int month, int day, int hour, int minute, int second) {
  std::tm when{};
  when.tm_year = year - 1900;
  when.tm_mon = month - 1;
  when.tm_mday = day;
  when.tm_hour = hour;
  when.tm_min = minute;
  when.tm_sec = second;
  return when;
}

TEST(ScreenshotTest, NamedByDateAndTimeWithoutOverwritingOneOfTheSameSecond) {
  const std::filesystem::path dir = freshDirectory("screenshot-names");
  const std::tm when = at(2026, 3, 7, 9, 5, 2);
  const std::filesystem::path first = screenshotPath(dir, when);
  EXPECT_EQ(first, dir / "solvenne-2026-03-07_09-05-02.png");

  // With the first name on disk, the same second must give -2, and with that one there too, -3.
  std::ofstream(first).put('x');
  const std::filesystem::path second = screenshotPath(dir, when);
  EXPECT_EQ(second, dir / "solvenne-2026-03-07_09-05-02-2.png");
  std::ofstream(second).put('x');
  EXPECT_EQ(screenshotPath(dir, when), dir / "solvenne-2026-03-07_09-05-02-3.png");
  EXPECT_EQ(screenshotPath(dir, at(2026, 12, 31, 23, 59, 59)),
            dir / "solvenne-2026-12-31_23-59-59.png");
}

TEST(ScreenshotTest, DirectoryIsCreatedOrRefusedWithItsName) {
  const std::filesystem::path dir = freshDirectory("screenshot-directory");
  const std::filesystem::path made = prepareScreenshot(dir / "screenshots");
  EXPECT_TRUE(std::filesystem::is_directory(dir / "screenshots"));
  EXPECT_EQ(made.parent_path(), dir / "screenshots");

  // A file where the directory should be (permissions do not stop the root user).
  std::ofstream(dir / "blocked").put('x');
  try {
    prepareScreenshot(dir / "blocked");
    FAIL() << "a file in place of the directory was accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find("blocked"), std::string::npos) << error.what();
  }
}

} // namespace

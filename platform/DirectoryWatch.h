#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

// Notices files saved into a set of directories, without a thread: the kernel queues the events
// and takeChanges reads them without blocking. A save counts when a file written is closed, or
// when a file is moved or renamed into the directory (how many editors save).
class DirectoryWatch {
public:
  DirectoryWatch() = default;
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Starts watching directory; false, with the reason in error, when it cannot be watched.
  bool add(const std::filesystem::path& directory, std::string& error);
  // The files saved since the last call, each once, in the order first seen.
  std::vector<std::filesystem::path> takeChanges();

private:
  int descriptor = -1;
  std::map<int, std::filesystem::path> directories;
};

#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

// What the watch saw since it was last asked.
struct WatchEvents {
  // The files saved, each once, in the order first seen.
  std::vector<std::filesystem::path> saved;
  // The kernel's queue overflowed: saves were lost, any file may have changed.
  bool overflowed = false;
  // Watched directories that were removed or replaced: not watched until they return.
  std::vector<std::filesystem::path> lost;
  // Lost directories that are back and watched again: any file in them may have changed.
  std::vector<std::filesystem::path> returned;

  bool empty() const { return saved.empty() && !overflowed && lost.empty() && returned.empty(); }
};

// Notices files saved into a set of directories, without a thread: the kernel queues the events
// and take reads them without blocking. A save counts when a file written is closed, or when a
// file is moved or renamed into the directory (how many editors save).
class DirectoryWatch {
public:
  DirectoryWatch() = default;
  ~DirectoryWatch();
  DirectoryWatch(const DirectoryWatch&) = delete;
  DirectoryWatch& operator=(const DirectoryWatch&) = delete;

  // Starts watching directory; false, with the reason in error, when it cannot be watched.
  bool add(const std::filesystem::path& directory, std::string& error);
  // What happened since the last call. A directory lost is looked for again on every call.
  WatchEvents take();

private:
  bool watch(const std::filesystem::path& directory, std::string& error);

  int descriptor = -1;
  std::map<int, std::filesystem::path> directories;
  std::set<std::filesystem::path> missing;
};

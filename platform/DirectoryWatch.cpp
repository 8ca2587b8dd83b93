/*
 * Watches directories through one non-blocking inotify descriptor, created by the first add().
 * Events carry only a watch number, so watch() records which path each number stands for. take()
 * drains the queue and reports saved files and lost directories. A lost directory moves from the
 * map to the missing set, and each take() tries to watch it again until that works.
 */
#include "platform/DirectoryWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace {

// Several events can name the same path within one take(); the caller gets it once.
void addOnce(std::vector<std::filesystem::path>& paths, const std::filesystem::path& path) {
  if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
    paths.push_back(path);
  }
}

} // namespace

DirectoryWatch::~DirectoryWatch() {
  if (descriptor >= 0) {
    close(descriptor);
  }
}

bool DirectoryWatch::watch(const std::filesystem::path& directory, std::string& error) {
  // IN_CLOSE_WRITE reports a file when its writer closes it, not at each write. IN_MOVED_TO
  // catches programs that save to a temporary file and rename it into place.
  const int wd =
      inotify_add_watch(descriptor, directory.c_str(),
                        IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  if (wd < 0) {
    error = std::strerror(errno);
    return false;
  }
  directories[wd] = directory;
  return true;
}

bool DirectoryWatch::add(const std::filesystem::path& directory, std::string& error) {
  if (descriptor < 0) {
    descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0) {
      error = std::strerror(errno);
      return false;
    }
  }
  return watch(directory, error);
}

WatchEvents DirectoryWatch::take() {
  WatchEvents events;
  if (descriptor < 0) {
    return events;
  }
  alignas(inotify_event) std::array<char, 16384> buffer;
  for (;;) {
    const ssize_t length = read(descriptor, buffer.data(), buffer.size());
    if (length <= 0) {
      // EAGAIN: nothing more queued. Any other failure leaves the queue for the next call.
      break;
    }
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= length;) {
      inotify_event event{};
      std::memcpy(&event, buffer.data() + at, sizeof(event));
      if (at + static_cast<ssize_t>(sizeof(inotify_event) + event.len) > length) {
        break; // the kernel queues whole events; this is never a partial one
      }
      const char* name = buffer.data() + at + sizeof(inotify_event);
      // Advanced before the checks below, so each continue lands on the next event.
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      // An overflow event belongs to no watch (its number is -1), so it is handled before the
      // lookup.
      if ((event.mask & IN_Q_OVERFLOW) != 0) {
        events.overflowed = true;
        continue;
      }
      auto directory = directories.find(event.wd);
      // Events can still arrive for a watch already dropped, such as the IN_IGNORED that follows a
      // removal.
      if (directory == directories.end()) {
        continue;
      }
      if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) != 0) {
        // Removed, or moved away (a checkout replacing it): the path is watched again once a
        // directory is there. A moved one keeps its watch until it is taken off.
        if ((event.mask & IN_MOVE_SELF) != 0) {
          inotify_rm_watch(descriptor, event.wd);
        }
        addOnce(events.lost, directory->second);
        missing.insert(directory->second);
        directories.erase(directory);
        continue;
      }
      if (event.len == 0 || (event.mask & IN_ISDIR) != 0) {
        continue;
      }
      // The kernel pads the name with null bytes, so len can exceed the name's real length.
      addOnce(events.saved, directory->second / std::string(name, strnlen(name, event.len)));
    }
  }
  // Directories lost in this same call are tried too, so one that was quickly replaced appears in
  // both lost and returned.
  for (auto it = missing.begin(); it != missing.end();) {
    std::string error;
    if (watch(*it, error)) {
      events.returned.push_back(*it);
      it = missing.erase(it);
    } else {
      ++it;
    }
  }
  return events;
}

#include "platform/DirectoryWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

DirectoryWatch::~DirectoryWatch() {
  if (descriptor >= 0) {
    close(descriptor);
  }
}

bool DirectoryWatch::add(const std::filesystem::path& directory, std::string& error) {
  if (descriptor < 0) {
    descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0) {
      error = std::strerror(errno);
      return false;
    }
  }
  const int watch =
      inotify_add_watch(descriptor, directory.c_str(), IN_CLOSE_WRITE | IN_MOVED_TO | IN_ONLYDIR);
  if (watch < 0) {
    error = std::strerror(errno);
    return false;
  }
  directories[watch] = directory;
  return true;
}

std::vector<std::filesystem::path> DirectoryWatch::takeChanges() {
  std::vector<std::filesystem::path> changes;
  if (descriptor < 0) {
    return changes;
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
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      auto directory = directories.find(event.wd);
      if (event.len == 0 || directory == directories.end() || (event.mask & IN_ISDIR) != 0) {
        continue;
      }
      const std::filesystem::path path =
          directory->second / std::string(name, strnlen(name, event.len));
      if (std::find(changes.begin(), changes.end(), path) == changes.end()) {
        changes.push_back(path);
      }
    }
  }
  return changes;
}

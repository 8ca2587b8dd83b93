#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

// The fuzzer's bytes as a file in memory, for loaders that take a path. Opening the path gives a
// fresh read position at the start, as a file on disk would.
class MemoryFile {
public:
  MemoryFile(const uint8_t* data, size_t size) : fd(memfd_create("solvenne-fuzz", 0)) {
    if (fd < 0) {
      __builtin_trap();
    }
    size_t written = 0;
    while (written < size) {
      const ssize_t n = ::write(fd, data + written, size - written);
      if (n <= 0) {
        __builtin_trap();
      }
      written += static_cast<size_t>(n);
    }
  }
  ~MemoryFile() { ::close(fd); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  std::string path() const { return "/proc/self/fd/" + std::to_string(fd); }

private:
  int fd;
};

// The loaders report on std::cerr; thousands of runs a second would drown the fuzzer's own lines.
inline void silenceConsole() {
  std::cerr.rdbuf(nullptr);
}

// A broken invariant is a finding: stop with a crash the fuzzer records.
inline void require(bool condition) {
  if (!condition) {
    __builtin_trap();
  }
}

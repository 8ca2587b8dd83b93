#include "platform/Files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Writes all of data to descriptor; the error number of a failure, else 0.
int writeAll(int descriptor, const std::vector<char>& data) {
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t count = ::write(descriptor, data.data() + written, data.size() - written);
    if (count < 0) {
      if (errno == EINTR) {
        continue;
      }
      return errno;
    }
    written += static_cast<size_t>(count);
  }
  return 0;
}

// Writes data to a new file at path and flushes it to the disk; the error number of a failure
// (the file is then removed), else 0.
int writeFile(const fs::path& path, const std::vector<char>& data) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    return errno;
  }
  int error = writeAll(descriptor, data);
  if (error == 0 && ::fsync(descriptor) != 0) {
    error = errno;
  }
  if (::close(descriptor) != 0 && error == 0) {
    error = errno;
  }
  if (error != 0) {
    ::unlink(path.c_str());
  }
  return error;
}

} // namespace

bool isRegularFile(const std::string& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

std::string replaceFile(const fs::path& file, const std::vector<char>& data) {
  fs::path partial = file;
  partial += ".partial-" + std::to_string(::getpid());
  if (const int error = writeFile(partial, data); error != 0) {
    return std::generic_category().message(error);
  }
  std::error_code error;
  fs::rename(partial, file, error);
  if (error) {
    ::unlink(partial.c_str());
    return error.message();
  }
  return {};
}

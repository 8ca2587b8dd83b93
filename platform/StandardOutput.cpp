/*
 * Keeps the original standard output on a new descriptor for the frames and points descriptor 1 at
 * standard error, so that console text cannot mix with the frames' bytes.
 */
#include "platform/StandardOutput.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <string>

int divertStandardOutput() {
  if (::isatty(STDOUT_FILENO) == 1) {
    throw std::runtime_error("SOLVENNE_CAPTURE_FORMAT=raw writes the frames as bytes to standard "
                             "output, which is a terminal: send it to a program or a file");
  }
  // Must precede dup2, which replaces descriptor 1. The lower bound, 3, keeps the copy off the
  // standard descriptors.
  const int frames = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (frames < 0) {
    throw std::runtime_error(
        "SOLVENNE_CAPTURE_FORMAT=raw needs an open standard output for the frames: " +
        std::string(std::strerror(errno)));
  }
  if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    // Saved before close, which may change errno.
    const std::string reason = std::strerror(errno);
    ::close(frames);
    throw std::runtime_error("Failed to send the console to standard error: " + reason);
  }
  std::signal(SIGPIPE, SIG_IGN);
  return frames;
}

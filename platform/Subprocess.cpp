#include "platform/Subprocess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace {

struct Pipe {
  int read = -1;
  int write = -1;

  ~Pipe() {
    closeEnd(read);
    closeEnd(write);
  }
  static void closeEnd(int& end) {
    if (end >= 0) {
      close(end);
      end = -1;
    }
  }
};

bool makePipe(Pipe& pipe) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) {
    return false;
  }
  pipe.read = ends[0];
  pipe.write = ends[1];
  return true;
}

} // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  ProcessResult result;
  Pipe out;
  Pipe err;
  if (argv.empty() || !makePipe(out) || !makePipe(err)) {
    result.failure = "cannot start a program: " + std::string(std::strerror(errno));
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out.write, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.write, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> arguments;
  for (const std::string& argument : argv) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  pid_t child = -1;
  const int spawned =
      posix_spawn(&child, argv[0].c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.failure = "cannot run " + argv[0] + ": " + std::strerror(spawned);
    return result;
  }
  Pipe::closeEnd(out.write);
  Pipe::closeEnd(err.write);

  // Read both pipes as the program fills them, so neither can block it.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::array<pollfd, 2> ends = {{{out.read, POLLIN, 0}, {err.read, POLLIN, 0}}};
  std::array<std::string*, 2> sinks = {&result.output, &result.errors};
  std::array<char, 65536> buffer;
  bool timedOut = false;
  while (ends[0].fd >= 0 || ends[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    const int ready = poll(ends.data(), ends.size(), static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) {
      timedOut = true; // cannot wait for it any more: stop it rather than hang
      break;
    }
    for (size_t i = 0; i < ends.size(); ++i) {
      if (ends[i].fd < 0 || ends[i].revents == 0) {
        continue;
      }
      const ssize_t count = read(ends[i].fd, buffer.data(), buffer.size());
      if (count > 0) {
        sinks[i]->append(buffer.data(), static_cast<size_t>(count));
      } else if (count == 0 || errno != EINTR) {
        ends[i].fd = -1; // the pipe's owner closes it
      }
    }
  }
  if (timedOut) {
    kill(child, SIGKILL);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (timedOut) {
    result.failure = argv[0] + " did not finish within " + std::to_string(timeout.count() / 1000) +
                     " s and was stopped";
  } else if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  } else {
    result.failure = argv[0] + " ended with signal " + std::to_string(WTERMSIG(status));
  }
  return result;
}

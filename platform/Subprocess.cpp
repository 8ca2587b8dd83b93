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

void closeEnd(int& end) {
  if (end >= 0) {
    close(end);
    end = -1;
  }
}

// Both ends close on exec: only the duplicates on the child's standard streams survive.
bool makePipe(int ends[2]) {
  return pipe2(ends, O_CLOEXEC) == 0;
}

} // namespace

ChildProcess::~ChildProcess() {
  if (child > 0 && !done) {
    kill(child, SIGKILL);
    reap(true);
  }
  closePipes();
}

void ChildProcess::closePipes() {
  closeEnd(out);
  closeEnd(err);
}

bool ChildProcess::start(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  program = argv.empty() ? std::string() : argv[0];
  limit = timeout;
  int outEnds[2] = {-1, -1};
  int errEnds[2] = {-1, -1};
  if (argv.empty() || !makePipe(outEnds) || !makePipe(errEnds)) {
    outcome.failure = "cannot start a program: " + std::string(std::strerror(errno));
    closeEnd(outEnds[0]);
    closeEnd(outEnds[1]);
    done = true;
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errEnds[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> arguments;
  for (const std::string& argument : argv) {
    arguments.push_back(const_cast<char*>(argument.c_str()));
  }
  arguments.push_back(nullptr);
  const int spawned =
      posix_spawn(&child, argv[0].c_str(), &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  closeEnd(outEnds[1]);
  closeEnd(errEnds[1]);
  out = outEnds[0];
  err = errEnds[0];
  if (spawned != 0) {
    child = -1;
    closePipes();
    outcome.failure = "cannot run " + program + ": " + std::strerror(spawned);
    done = true;
    return false;
  }
  // This side never waits on a pipe unless asked to.
  fcntl(out, F_SETFL, fcntl(out, F_GETFL) | O_NONBLOCK);
  fcntl(err, F_SETFL, fcntl(err, F_GETFL) | O_NONBLOCK);
  deadline = std::chrono::steady_clock::now() + timeout;
  return true;
}

// Reads both pipes as far as they hold data (or, blocking, until both are closed or the
// deadline passes), so neither can fill up and stop the program.
void ChildProcess::drain(bool block) {
  std::array<int*, 2> ends = {&out, &err};
  std::array<std::string*, 2> sinks = {&outcome.output, &outcome.errors};
  std::array<char, 65536> buffer;
  for (;;) {
    bool pending = false;
    for (size_t i = 0; i < ends.size(); ++i) {
      while (*ends[i] >= 0) {
        const ssize_t count = read(*ends[i], buffer.data(), buffer.size());
        if (count > 0) {
          sinks[i]->append(buffer.data(), static_cast<size_t>(count));
        } else if (count < 0 && errno == EINTR) {
          continue;
        } else if (count < 0 && errno == EAGAIN) {
          pending = true;
          break;
        } else {
          closeEnd(*ends[i]); // end of file: the program closed it, or cannot be read
        }
      }
    }
    if (!block || !pending) {
      return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return;
    }
    std::array<pollfd, 2> waits = {{{out, POLLIN, 0}, {err, POLLIN, 0}}};
    if (::poll(waits.data(), waits.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
      return;
    }
  }
}

void ChildProcess::reap(bool block) {
  int status = 0;
  pid_t reaped;
  while ((reaped = waitpid(child, &status, block ? 0 : WNOHANG)) < 0 && errno == EINTR) {
  }
  if (reaped != child) {
    return; // still running
  }
  done = true;
  closePipes();
  if (!outcome.failure.empty()) {
    return;
  }
  if (WIFEXITED(status)) {
    outcome.exitCode = WEXITSTATUS(status);
  } else {
    outcome.failure = program + " ended with signal " + std::to_string(WTERMSIG(status));
  }
}

void ChildProcess::stop() {
  kill(child, SIGKILL);
  outcome.failure = program + " did not finish within " + std::to_string(limit.count() / 1000) +
                    " s and was stopped";
}

bool ChildProcess::poll() {
  if (done) {
    return true;
  }
  drain(false);
  if (out < 0 && err < 0) {
    reap(false);
  }
  if (!done && std::chrono::steady_clock::now() >= deadline) {
    stop();
    reap(true);
  }
  return done;
}

void ChildProcess::wait() {
  if (done) {
    return;
  }
  drain(true);
  if (out >= 0 || err >= 0) {
    // The deadline passed with the program still writing (or holding its pipes open).
    stop();
  } else {
    // Its pipes are closed; it ends now or soon. A child that closed them and hangs is killed
    // when the deadline passes.
    while (!done && std::chrono::steady_clock::now() < deadline) {
      reap(false);
      if (!done) {
        usleep(1000);
      }
    }
    if (!done) {
      stop();
    }
  }
  if (!done) {
    reap(true);
  }
}

ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  ChildProcess process;
  if (process.start(argv, timeout)) {
    process.wait();
  }
  return process.result();
}

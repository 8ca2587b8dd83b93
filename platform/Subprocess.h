#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

struct ProcessResult {
  // Why the program could not be run or did not finish; empty when it ran to its end.
  std::string failure;
  int exitCode = -1;
  std::string output; // standard output, as bytes
  std::string errors; // standard error
};

// A program running beside this one (no shell: argv[0] is a path), whose output is collected
// without blocking: poll reads what it has written so far and asks whether it has ended, and
// returns at once either way. A program still running after its time-out is killed.
class ChildProcess {
public:
  ChildProcess() = default;
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Starts the program; false when it cannot be started (result() then says why).
  bool start(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);
  // Without blocking: reads what the program wrote and reaps it once it has ended; true once it
  // has ended (or could not start, or was killed for its time-out).
  bool poll();
  // Blocks until the program has ended (at most its time-out).
  void wait();
  bool finished() const { return done; }
  const ProcessResult& result() const { return outcome; }

private:
  void drain(bool block);
  void reap(bool block);
  void closePipes();
  void stop(); // kills it for its time-out

  std::string program;
  pid_t child = -1;
  int out = -1;
  int err = -1;
  bool done = false;
  std::chrono::milliseconds limit{0};
  std::chrono::steady_clock::time_point deadline;
  ProcessResult outcome;
};

// Runs a program with these arguments and collects what it writes, waiting at most timeout for
// it to end; a program still running then is killed.
ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

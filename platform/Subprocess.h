#pragma once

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

// Runs a program with these arguments (no shell: argv[0] is a path) and collects what it
// writes, waiting at most timeout for it to end; a program still running then is killed.
ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout);

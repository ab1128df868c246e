#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace tovira::platform {

struct ProcessResult {
  bool started = false;
  std::string start_error;  // the OS text when the program could not be started
  int exit_code = -1;       // -1 when it ended by a signal
  std::string out;          // everything it wrote to standard output
  std::string err;          // everything it wrote to standard error
};

// Runs a program with an argument vector (never through a shell) and waits
// for it. A bare name is searched on PATH. Standard input is /dev/null and
// both outputs are captured.
ProcessResult run_program(const std::string& program, const std::vector<std::string>& args);

}  // namespace tovira::platform

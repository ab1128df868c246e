#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tovira::platform {

struct DetachedProgram {
  std::filesystem::path program;       // a full path: no PATH search
  std::vector<std::string> args;       // after the program's own name
  std::vector<std::string> extra_env;  // "NAME=value", added to this process's environment
  std::filesystem::path log;           // both outputs are appended here
};

struct DetachedStart {
  pid_t pid = -1;     // -1: not started
  std::string error;  // the OS text when it could not be started
};

// Starts a program in a session of its own, with an argument vector (never
// through a shell), standard input /dev/null and its output appended to the
// log file: it does not share Tovira's terminal or process group, so it keeps
// running when Tovira closes.
DetachedStart start_detached(const DetachedProgram& what);

// Whether a program started here is still running; a program that ended is
// collected.
bool still_running(pid_t pid);

// Collects the program when it ends, from a thread of its own, so that it
// never lingers as a zombie while Tovira runs.
void collect_when_done(pid_t pid);

}  // namespace tovira::platform

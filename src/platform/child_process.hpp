#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.hpp"

namespace tovira::platform {

struct ChildSpec {
  std::string program;            // a path, or a bare name searched on PATH
  std::vector<std::string> args;  // after the program name
  // "NAME=value" entries set on top of this process's environment.
  std::vector<std::string> env;
};

// A long-lived child talking through pipes on its standard input, output and
// error, started with an argument vector (never a shell). It runs in a
// process group of its own under a small keeper process that asks for the
// parent-death signal, so the whole group ends when the thread that started
// it ends or the app dies, even by SIGKILL. The parent-death signal follows
// the starting thread, not the process: start it from a thread that lives as
// long as the child is wanted.
class Child {
 public:
  // Throws std::runtime_error with the OS text when it cannot be started
  // (program not found, not executable, no pipes).
  static Child start(const ChildSpec& spec);
  Child() = default;
  ~Child();
  Child(Child&&) noexcept;
  Child& operator=(Child&&) noexcept;

  int in() const { return in_.get(); }  // non-blocking
  int out() const { return out_.get(); }
  int err() const { return err_.get(); }
  pid_t group() const { return group_; }
  // Closes our end of its standard input (an orderly request to end).
  void close_input() { in_ = UniqueFd(); }
  // Whether the keeper has ended (the server inside it exited); the exit
  // status text is kept for exit_text(). Never blocks.
  bool exited();
  // "código de salida N" or "señal N", once exited() has said so.
  const std::string& exit_text() const { return exit_text_; }
  // Closes its input, waits up to `grace` for it to leave, then kills what
  // is left of its process group and reaps the keeper. Safe to call twice.
  void stop(std::chrono::milliseconds grace);

 private:
  UniqueFd in_, out_, err_;
  pid_t group_ = -1;  // the keeper's pid, also the group id
  bool reaped_ = false;
  std::string exit_text_;
};

// Writes all of `bytes` to a non-blocking pipe before `deadline`; a reader
// that went away gives EPIPE without the signal that would end the app.
// 0, ETIMEDOUT, or the errno of the failed write.
int write_pipe(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline);

// Kills every child group still running; the programs call it as they end.
void end_all_children();

}  // namespace tovira::platform

/*
 * Runs a program to its end and captures what it writes. Two pipes are made, the child gets their
 * write ends as its outputs, and the parent reads both until they close before it waits for the
 * exit status. That order matters: a child with more output than a pipe holds would block on
 * writing while the parent blocked on waiting.
 */
#include "platform/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.hpp"

extern char** environ;

namespace tovira::platform {
namespace {

// Reads both pipes until both close, so that neither can fill up and stall
// the child.
void drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      // A closed pipe has fd -1, which poll ignores. A hang-up can arrive without POLLIN, and it
      // still needs a read to get what is left or the 0 that marks the end.
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        // Reached at end of file or on a real error; an interrupted read leaves the pipe open for
        // the next round.
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
}

}  // namespace

ProcessResult run_program(const std::string& program, const std::vector<std::string>& args) {
  ProcessResult result;
  int out_pipe[2];
  int err_pipe[2];
  // With close-on-exec the child keeps only the copies on 1 and 2, and programs started meanwhile
  // by other threads don't hold these pipes open.
  if (pipe2(out_pipe, O_CLOEXEC) != 0) {
    result.start_error = os_error_text(errno);
    return result;
  }
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    result.start_error = os_error_text(errno);
    close(out_pipe[0]);
    close(out_pipe[1]);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);

  std::vector<std::string> argv_text{program};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int spawn_error = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write ends before draining: while it held one, read would never
  // report the end and drain() would not return.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (spawn_error != 0) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    result.start_error = os_error_text(spawn_error);
    return result;
  }
  result.started = true;
  drain(out_pipe[0], err_pipe[0], result.out, result.err);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A program that calls exit(3) gives 3; one killed by a signal has no exit status and gives -1.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

}  // namespace tovira::platform

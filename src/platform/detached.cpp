/*
 * Launches a program that outlives this one and offers two ways to collect it afterwards. The
 * argument and environment arrays are built as owned strings first, then as raw pointers into
 * them, and are handed to posix_spawn with the log already open. The started program remains a
 * child of this process, so its pid has to be waited for: still_running() polls it,
 * collect_when_done() blocks a separate thread on it.
 */
#include "platform/detached.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/os_error.hpp"

extern char** environ;

namespace tovira::platform {
namespace {

// An inherited entry is dropped when an extra one has the same name, because a duplicate would
// leave the winner up to the reader. The comparison includes the "=": extra "PORT=1" compares five
// characters, so it replaces "PORT=80" but keeps "PORTS=2".
std::vector<std::string> environment_with(const std::vector<std::string>& extra) {
  std::vector<std::string> out;
  for (char** entry = environ; *entry; ++entry) {
    std::string text(*entry);
    bool replaced = false;
    for (const auto& e : extra) {
      size_t eq = e.find('=');
      if (eq != std::string::npos && text.compare(0, eq + 1, e, 0, eq + 1) == 0) replaced = true;
    }
    if (!replaced) out.push_back(std::move(text));
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// The pointers lead into `texts`, which must stay alive and unchanged until the spawn returns. The
// closing null is how exec finds the end of the array.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

DetachedStart start_detached(const DetachedProgram& what) {
  DetachedStart result;
  // Close-on-exec keeps this descriptor out of the child; the copies made on 1 and 2 don't inherit
  // the flag and stay open.
  int log = open(what.log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) {
    result.error = os_error_text(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log, 1);
  posix_spawn_file_actions_adddup2(&actions, log, 2);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);

  std::vector<std::string> argv_text{what.program.string()};
  argv_text.insert(argv_text.end(), what.args.begin(), what.args.end());
  std::vector<std::string> env_text = environment_with(what.extra_env);
  std::vector<char*> argv = pointers(argv_text);
  std::vector<char*> envp = pointers(env_text);

  pid_t pid = -1;
  // posix_spawn returns the error number itself, so the result is used here and not errno.
  int failed =
      posix_spawn(&pid, what.program.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(log);
  if (failed != 0) {
    result.error = os_error_text(failed);
    return result;
  }
  result.pid = pid;
  return result;
}

bool still_running(pid_t pid) {
  int status = 0;
  pid_t got = waitpid(pid, &status, WNOHANG);
  // WNOHANG gives 0 only while the child exists and has not ended. A pid just collected, or -1 for
  // one collected earlier, both read as not running.
  return got == 0;
}

void collect_when_done(pid_t pid) {
  std::thread([pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

}  // namespace tovira::platform

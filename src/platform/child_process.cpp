/*
 * Starts a program with pipes on its three standard streams and ties its life to this process.
 * Between the two sits a forked keeper: it leads a process group of its own, starts the real
 * program inside it, waits for that program and passes on its exit status. Killing the group takes
 * down both, also when the app dies first and the kernel signals the keeper. Child owns our pipe
 * ends and the group id, while a mutex-guarded set of live groups lets end_all_children reach them
 * all.
 */
#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

#include "platform/os_error.hpp"

extern char** environ;

namespace tovira::platform {
namespace {

std::mutex live_mutex;
std::set<pid_t>& live_groups() {
  static std::set<pid_t> groups;
  return groups;
}

std::string variable_name(const std::string& entry) {
  return entry.substr(0, entry.find('='));
}

// An inherited entry gives way to one of the same name in extra: LANG=C inherited and LANG=es in
// extra leave only LANG=es.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::set<std::string> replaced;
  for (const std::string& entry : extra) replaced.insert(variable_name(entry));
  std::vector<std::string> out;
  for (char** e = environ; *e; ++e) {
    if (!replaced.count(variable_name(*e))) out.emplace_back(*e);
  }
  out.insert(out.end(), extra.begin(), extra.end());
  return out;
}

// The program's full path: as given when it holds a slash, else the first
// executable of that name on PATH (the child's PATH when it sets one).
std::string resolve_program(const std::string& program, const std::vector<std::string>& env) {
  if (program.empty()) throw std::runtime_error(os_error_text(ENOENT));
  if (program.find('/') != std::string::npos) {
    if (access(program.c_str(), X_OK) != 0) throw std::runtime_error(os_error_text(errno));
    return program;
  }
  std::string path = "/usr/local/bin:/usr/bin:/bin";
  for (const std::string& entry : env) {
    if (entry.rfind("PATH=", 0) == 0) path = entry.substr(5);
  }
  size_t from = 0;
  while (from <= path.size()) {
    size_t colon = path.find(':', from);
    // An empty entry means the current folder, as in a shell: "/bin::/opt" tries /bin, then ".",
    // then /opt.
    std::string dir = path.substr(from, colon == std::string::npos ? colon : colon - from);
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string::npos) break;
    from = colon + 1;
  }
  throw std::runtime_error(os_error_text(ENOENT));
}

// The pointers borrow the strings' own buffers, so texts must stay alive and unchanged while they
// are used; execve needs the closing null.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

void keeper_on_term(int) {
  // The app is gone: take the whole group down with the keeper.
  kill(0, SIGKILL);
}

// Runs in the forked keeper: only async-signal-safe calls from here on.
[[noreturn]] void run_keeper(pid_t parent, int in, int out, int err, const char* path,
                             char* const* argv, char* const* envp) {
  setpgid(0, 0);
  struct sigaction on_term = {};
  on_term.sa_handler = keeper_on_term;
  sigaction(SIGTERM, &on_term, nullptr);
  // Linux sends this signal when the thread that forked ends, so start belongs on a thread that
  // lives as long as the child should.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(127);  // the parent died before the signal was asked for
  // The forking thread's signal mask is inherited, and a blocked SIGTERM would hold back the
  // handler set above.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (dup2(in, 0) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
  // The pipes now sit on 0 to 2; their original ends close here, with whatever else was inherited
  // from the app.
  close_range(3, ~0U, 0);
  pid_t server = fork();
  if (server == 0) {
    // An ignored signal stays ignored across execve, and until then the keeper's group-killing
    // handler would still answer SIGTERM.
    signal(SIGTERM, SIG_DFL);
    signal(SIGPIPE, SIG_DFL);
    execve(path, argv, envp);
    _exit(127);
  }
  // The keeper holds no end of the server's pipes, so the server sees our
  // input close and we see its output close.
  int null_fd = open("/dev/null", O_RDWR);
  dup2(null_fd, 0);
  dup2(null_fd, 1);
  dup2(null_fd, 2);
  if (server < 0) _exit(127);
  int status = 0;
  while (waitpid(server, &status, 0) < 0 && errno == EINTR) {
  }
  // A server ended by signal 9 is passed on as 137, so exited() describes it as an exit code, not
  // as a signal.
  _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

struct Pipe {
  UniqueFd read, write;
};

Pipe make_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error(os_error_text(errno));
  return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

// What allocates or throws is prepared before the fork, because the keeper is limited to
// async-signal-safe calls. A program that cannot be found therefore throws here, while a failing
// execve shows up later as exit code 127.
Child Child::start(const ChildSpec& spec) {
  std::vector<std::string> env = merged_environment(spec.env);
  std::string path = resolve_program(spec.program, env);
  std::vector<std::string> argv_text{spec.program};
  argv_text.insert(argv_text.end(), spec.args.begin(), spec.args.end());
  std::vector<char*> argv = pointers(argv_text);
  std::vector<char*> envp = pointers(env);
  Pipe in = make_pipe(), out = make_pipe(), err = make_pipe();

  pid_t parent = getpid();
  pid_t keeper = fork();
  if (keeper < 0) throw std::runtime_error(os_error_text(errno));
  if (keeper == 0) {
    run_keeper(parent, in.read.get(), out.write.get(), err.write.get(), path.c_str(), argv.data(),
               envp.data());
  }
  // Both sides set the group, so it exists whichever runs first.
  setpgid(keeper, keeper);
  {
    std::lock_guard lock(live_mutex);
    live_groups().insert(keeper);
  }
  Child child;
  child.group_ = keeper;
  child.in_ = std::move(in.write);
  child.out_ = std::move(out.read);
  child.err_ = std::move(err.read);
  // write_pipe counts on EAGAIN to notice a full pipe and keep its deadline, so our writing end
  // must not block.
  fcntl(child.in_.get(), F_SETFL, fcntl(child.in_.get(), F_GETFL) | O_NONBLOCK);
  // The local pipes close the keeper's ends on return; if we still held out.write, reading out_
  // would not reach end of file.
  return child;
}

Child::~Child() {
  stop(std::chrono::milliseconds(0));
}

Child::Child(Child&& other) noexcept {
  *this = std::move(other);
}

Child& Child::operator=(Child&& other) noexcept {
  if (this != &other) {
    stop(std::chrono::milliseconds(0));
    in_ = std::move(other.in_);
    out_ = std::move(other.out_);
    err_ = std::move(other.err_);
    group_ = other.group_;
    reaped_ = other.reaped_;
    exit_text_ = std::move(other.exit_text_);
    other.group_ = -1;
  }
  return *this;
}

bool Child::exited() {
  if (group_ < 0) return true;
  if (!exit_text_.empty()) return true;
  siginfo_t info = {};
  // WNOWAIT looks at the ended keeper without reaping it, which keeps its id reserved until stop
  // has sent its kill.
  if (waitid(P_PID, static_cast<id_t>(group_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return false;
  }
  if (info.si_pid != group_) return false;
  if (info.si_code == CLD_EXITED) {
    exit_text_ = "código de salida " + std::to_string(info.si_status);
  } else {
    exit_text_ = "señal " + std::to_string(info.si_status);
  }
  return true;
}

void Child::stop(std::chrono::milliseconds grace) {
  if (group_ < 0 || reaped_) return;
  // End of input tells the server to finish; it has the grace period to leave by itself before the
  // group is killed.
  close_input();
  auto until = std::chrono::steady_clock::now() + grace;
  while (!exited() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The keeper is not reaped yet, so the group id cannot have been reused.
  kill(-group_, SIGKILL);
  while (waitpid(group_, nullptr, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
  std::lock_guard lock(live_mutex);
  live_groups().erase(group_);
}

int write_pipe(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline) {
  // Writing to a pipe whose reader left raises SIGPIPE in this thread;
  // blocked here, it stays pending and is taken back below.
  sigset_t pipe_signal, previous;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, &previous);
  int result = 0;
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) {
      result = errno;
      break;
    }
    // The deadline is looked at only when the pipe is full; less than one millisecond left rounds
    // to 0 and counts as expired.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result = ETIMEDOUT;
      break;
    }
    pollfd ready = {fd, POLLOUT, 0};
    poll(&ready, 1, static_cast<int>(left.count()));
  }
  if (result == EPIPE) {
    timespec zero = {0, 0};
    // The pending signal has to be consumed before the old mask returns, or it would be delivered
    // then.
    sigtimedwait(&pipe_signal, nullptr, &zero);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return result;
}

void end_all_children() {
  std::lock_guard lock(live_mutex);
  // This only kills; reaping and removal from the set are left to each Child's stop.
  for (pid_t group : live_groups()) kill(-group, SIGKILL);
}

}  // namespace tovira::platform

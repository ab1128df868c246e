/*
 * Starts the bridge as a child process with its standard input and output on two pipes, and
 * exchanges one JSON value per line with it. Calls go out numbered. Output is read only when a
 * caller waits for something, and each line read is filed as an event or an answer, so waiting for
 * one thing keeps what arrives for another.
 */
#include "support/bridge_process.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace tovira::test {

BridgeProcess::BridgeProcess(const std::vector<std::string>& options,
                             const std::map<std::string, std::string>& env) {
  int to_child[2];
  int from_child[2];
  if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv_text{TOVIRA_BRIDGE_PATH};
  argv_text.insert(argv_text.end(), options.begin(), options.end());
  pid_ = fork();
  if (pid_ == 0) {
    dup2(to_child[0], 0);
    dup2(from_child[1], 1);
    // The child drops its copies of the parent's ends; while it held the write end of its own
    // input, it could not see that input end.
    close(to_child[1]);
    close(from_child[0]);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails; _exit skips the exit handlers and buffered output copied from
    // the test process.
    _exit(127);
  }
  // With the child's write end still open here, reading would not report end of file after the
  // child exits.
  close(to_child[0]);
  close(from_child[1]);
  in_fd_ = to_child[1];
  out_fd_ = from_child[0];
}

BridgeProcess::~BridgeProcess() {
  if (in_fd_ >= 0) close(in_fd_);
  if (out_fd_ >= 0) close(out_fd_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

void BridgeProcess::kill_now() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

void BridgeProcess::send_line(const std::string& line) {
  std::string text = line + "\n";
  size_t off = 0;
  while (off < text.size()) {
    // write may take only part of the text, so the loop continues from the first unsent byte.
    ssize_t n = write(in_fd_, text.data() + off, text.size() - off);
    if (n <= 0) throw std::runtime_error("bridge input closed");
    off += static_cast<size_t>(n);
  }
}

int BridgeProcess::send(const std::string& cmd, const json& args) {
  int number = next_call_++;
  send_line(to_compact(json{{"call", number}, {"cmd", cmd}, {"args", args}}));
  return number;
}

json BridgeProcess::call(const std::string& cmd, const json& args) {
  return answer(send(cmd, args));
}

json BridgeProcess::read_line() {
  // One deadline covers the whole line, however many chunks it comes in.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The buffer is searched before polling because one read can bring several lines; what follows
    // the first line feed stays for the next call.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      json parsed = json::parse(line, nullptr, false);
      if (parsed.is_discarded())
        throw std::runtime_error("bridge printed a non-JSON line: " + line);
      return parsed;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) throw std::runtime_error("timed out waiting for the bridge");
    pollfd p{out_fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    ssize_t n = read(out_fd_, chunk, sizeof chunk);
    if (n <= 0) throw std::runtime_error("bridge output ended");
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

json BridgeProcess::next_line() {
  json line = read_line();
  if (line.contains("event")) {
    events_.push_back(line);
  } else {
    answers_.push_back(line);
  }
  return line;
}

json BridgeProcess::take_answer(int call_number) {
  // An answer is removed when found, so each can be taken once.
  for (auto it = answers_.begin(); it != answers_.end(); ++it) {
    if ((*it)["call"] == call_number) {
      json found = *it;
      answers_.erase(it);
      return found;
    }
  }
  return nullptr;
}

json BridgeProcess::answer(int call_number) {
  // Every line read gets a fresh timeout, so steady output can stretch the total wait beyond it.
  for (;;) {
    if (json found = take_answer(call_number); !found.is_null()) return found;
    next_line();
  }
}

std::vector<json> BridgeProcess::stream_payloads(const std::string& id) const {
  std::vector<json> out;
  for (const auto& e : events_) {
    if (e["event"] == "stream" && e["payload"]["id"] == id) out.push_back(e["payload"]);
  }
  return out;
}

std::vector<json> BridgeProcess::wait_stream(const std::string& id) {
  for (;;) {
    auto payloads = stream_payloads(id);
    if (!payloads.empty() && payloads.back()["done"] == true) return payloads;
    next_line();
  }
}

void BridgeProcess::close_input() {
  if (in_fd_ >= 0) close(in_fd_);
  in_fd_ = -1;
}

int BridgeProcess::wait_exit() {
  int status = 0;
  waitpid(pid_, &status, 0);
  // The process is reaped, so the destructor must not signal this pid again.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tovira::test

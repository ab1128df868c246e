#pragma once
#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/json/json.hpp"

namespace tovira::test {

// Drives a real tovira-bridge process over its standard input and output.
class BridgeProcess {
 public:
  // options: the tool's command-line options; env: variables set (or, with an
  // empty value, kept as is) on top of this process's environment.
  explicit BridgeProcess(const std::vector<std::string>& options = {},
                         const std::map<std::string, std::string>& env = {});
  ~BridgeProcess();
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  // Sends a raw line.
  void send_line(const std::string& line);
  // Sends a call and returns its number.
  int send(const std::string& cmd, const json& args = json::object());
  // Sends a call and waits for its answer line ({"call", "ok"|"err"}).
  json call(const std::string& cmd, const json& args = json::object());
  // Waits for the answer of an earlier call; lines read meanwhile are kept.
  json answer(int call_number);
  // The next line of output, whatever it is; throws after the timeout.
  json next_line();
  // Every event line read so far ({"event", "payload"}), in order.
  const std::vector<json>& events() const { return events_; }
  // Stream payloads of one id read so far.
  std::vector<json> stream_payloads(const std::string& id) const;
  // Reads lines until the stream with this id has sent its last payload.
  std::vector<json> wait_stream(const std::string& id);

  void close_input();
  // Ends the process at once with SIGKILL, as a crash would, and reaps it.
  void kill_now();
  // Waits for the process to exit and returns its exit status.
  int wait_exit();

  std::chrono::milliseconds timeout{20000};

 private:
  json read_line();
  json take_answer(int call_number);

  pid_t pid_ = -1;
  int in_fd_ = -1;
  int out_fd_ = -1;
  int next_call_ = 1;
  std::string buffer_;
  std::vector<json> events_;
  std::vector<json> answers_;
};

}  // namespace tovira::test

// tovira-bridge: the command registry over standard input and output, one
// JSON object a line. Opens no window and no network port.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "bridge/line_output.hpp"
#include "bridge/options.hpp"
#include "core/host/command_error.hpp"
#include "core/host/command_table.hpp"
#include "core/json/json_depth.hpp"
#include "core/mcp/servers.hpp"
#include "platform/child_process.hpp"

namespace {

using tovira::json;

// Counts calls accepted but not yet answered, so that the tool can leave
// only once every one of them has its answer.
class PendingCalls {
 public:
  void add() {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  void done() {
    std::lock_guard lock(mutex_);
    if (--count_ == 0) idle_.notify_all();
  }
  void wait_idle() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return count_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  long count_ = 0;
};

json answer_line(const json& call, const tovira::Outcome& outcome) {
  if (outcome.ok) return json{{"call", call}, {"ok", outcome.value}};
  json answer{{"call", call}, {"err", outcome.error}};
  tovira::put_kind(answer, outcome.kind);
  return answer;
}

void handle_line(const std::string& line, const tovira::Registry& registry,
                 tovira::Context& context, tovira::bridge::LineOutput& out, PendingCalls& pending) {
  if (line.find_first_not_of(" \t\r") == std::string::npos) return;
  json request = tovira::parse_outside_json(line);
  if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
    json call = request.is_object() && request.contains("call") ? request["call"] : json(nullptr);
    out.write(json{{"call", call},
                   {"err", "Petición no válida: se espera {\"call\", \"cmd\", \"args\"}"}});
    return;
  }
  json call = request.value("call", json(nullptr));
  json args = request.value("args", json::object());
  pending.add();
  registry.dispatch(request["cmd"].get<std::string>(), args, context,
                    [&out, &pending, call](tovira::Outcome outcome) {
                      out.write(answer_line(call, outcome));
                      pending.done();
                    });
}

}  // namespace

int main(int argc, char** argv) {
  tovira::bridge::LineOutput out;
  tovira::Environment env;
  try {
    env = tovira::bridge::environment_from_options(std::vector<std::string>(argv + 1, argv + argc),
                                                   out);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "tovira-bridge: %s\n", e.what());
    return 2;
  }
  tovira::CancelRegistry cancels;
  tovira::Context context{cancels, out, env};
  const tovira::Registry registry = tovira::build_registry();
  PendingCalls pending;

  std::string line;
  while (std::getline(std::cin, line)) handle_line(line, registry, context, out, pending);

  pending.wait_idle();
  out.flush();
  // Remote tool servers are told their sessions end; the others end with
  // the tool, process groups and all.
  tovira::mcp::servers().stop_all();
  tovira::platform::end_all_children();
  // Task threads may still be unwinding after their answer; leave without
  // running destructors under them.
  _exit(0);
}

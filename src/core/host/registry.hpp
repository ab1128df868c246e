#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/host/args.hpp"
#include "core/host/context.hpp"
#include "core/host/task_pool.hpp"
#include "core/json/json.hpp"

namespace tovira {

// kInline: inside dispatch, on the caller's thread. kTask: short work (a
// call to the local server, a folder search) on a small shared pool, so that
// a burst of calls does not start a thread each. kLong: work that can last
// minutes (a stream, a download, a dialog, a keyring prompt), each call on a
// worker of its own at once, so that it never waits behind short work nor
// holds it up.
enum class RunMode { kInline, kTask, kLong };

// How many threads the short tasks share on this machine.
size_t short_task_workers();

using Handler = std::function<json(const Args&, Context&)>;

struct Outcome {
  Outcome() = default;
  // The kind is optional so that a plain failure reads as before.
  Outcome(bool ok_, json value_, std::string error_, FailureKind kind_ = {})
      : ok(ok_), value(std::move(value_)), error(std::move(error_)), kind(std::move(kind_)) {}

  bool ok = true;
  json value;         // when ok
  std::string error;  // when not ok
  FailureKind kind;   // when not ok, what kind of failure, if known
};

using Reply = std::function<void(Outcome)>;

// Maps command names to handlers and runs them as their RunMode says. Every
// call gets exactly one reply. Copies share their workers; the last copy to
// go waits for every call it accepted to end.
class Registry {
 public:
  void add(const std::string& name, RunMode mode, Handler handler);
  bool has(const std::string& name) const { return commands_.count(name) != 0; }
  std::vector<std::string> names() const;

  void dispatch(const std::string& name, const json& args, Context& context, Reply reply) const;

 private:
  struct Command {
    RunMode mode;
    Handler handler;
  };
  std::map<std::string, Command> commands_;
  // Threads start with the first call that needs one. Long workers beyond
  // the two kept for the next stream end when they find nothing to do.
  std::shared_ptr<TaskPool> short_ =
      std::make_shared<TaskPool>(short_task_workers(), short_task_workers());
  std::shared_ptr<TaskPool> long_ = std::make_shared<TaskPool>(SIZE_MAX, 2);
};

// Runs one handler and turns whatever it does into an Outcome.
Outcome run_handler(const std::string& name, const Handler& handler, const json& args,
                    Context& context);

}  // namespace tovira

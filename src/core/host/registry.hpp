#pragma once
#include <functional>
#include <map>
#include <string>

#include "core/host/args.hpp"
#include "core/host/context.hpp"
#include "core/json/json.hpp"

namespace tovira {

enum class RunMode { kInline, kTask };

using Handler = std::function<json(const Args&, Context&)>;

struct Outcome {
  bool ok = true;
  json value;         // when ok
  std::string error;  // when not ok
};

using Reply = std::function<void(Outcome)>;

// Maps command names to handlers and runs them: inline ones inside dispatch,
// task ones on a thread of their own. Every call gets exactly one reply.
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
};

// Runs one handler and turns whatever it does into an Outcome.
Outcome run_handler(const std::string& name, const Handler& handler, const json& args,
                    Context& context);

}  // namespace tovira

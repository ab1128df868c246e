#include "core/host/registry.hpp"

#include <algorithm>
#include <thread>

#include "core/host/command_error.hpp"

namespace tovira {

size_t short_task_workers() {
  // The short tasks mostly wait on the local server, the disk or nvidia-smi,
  // so twice the cores keeps the machine busy; four at least, so one slow
  // call does not hold up a start-up burst on a small machine; eight at
  // most, since the local server answers a burst no faster with more and
  // each thread costs a stack and a malloc arena.
  size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::clamp<size_t>(2 * cores, 4, 8);
}

void Registry::add(const std::string& name, RunMode mode, Handler handler) {
  commands_[name] = Command{mode, std::move(handler)};
}

std::vector<std::string> Registry::names() const {
  std::vector<std::string> out;
  for (const auto& [name, command] : commands_) out.push_back(name);
  return out;
}

Outcome run_handler(const std::string& name, const Handler& handler, const json& args,
                    Context& context) {
  try {
    return Outcome{true, handler(Args(name, args), context), {}};
  } catch (const CommandError& e) {
    return Outcome{false, nullptr, e.what(), e.kind()};
  } catch (const std::exception& e) {
    // A bug in one handler must not take the host down with it.
    return Outcome{false, nullptr, e.what()};
  }
}

void Registry::dispatch(const std::string& name, const json& args, Context& context,
                        Reply reply) const {
  auto it = commands_.find(name);
  if (it == commands_.end()) {
    reply(Outcome{false, nullptr, "Command " + name + " not found"});
    return;
  }
  const Command& command = it->second;
  if (command.mode == RunMode::kInline) {
    reply(run_handler(name, command.handler, args, context));
    return;
  }
  TaskPool& pool = command.mode == RunMode::kLong ? *long_ : *short_;
  // The context outlives the pools: whoever owns both drops the registry first.
  pool.post([name, handler = command.handler, args, &context, reply = std::move(reply)] {
    reply(run_handler(name, handler, args, context));
  });
}

}  // namespace tovira

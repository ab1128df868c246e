#include "core/host/command_table.hpp"

namespace tovira {

void register_ollama_commands(Registry& registry) {
  // The relay itself lands with its own files; `cancel` needs only the registry.
  registry.add("cancel", RunMode::kInline, [](const Args& args, Context& context) {
    context.cancels.cancel(args.text("id"));
    return json(nullptr);
  });
}

}  // namespace tovira

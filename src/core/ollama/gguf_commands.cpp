#include "core/host/command_table.hpp"
#include "core/ollama/import_gguf.hpp"

namespace tovira {

void register_gguf_commands(Registry& registry) {
  // Long: an import waits minutes for ollama, never on the window thread.
  registry.add("import_gguf", RunMode::kLong, [](const Args& args, Context& context) -> json {
    std::string path = args.text("path");
    std::string name = args.text("name");
    std::uint32_t num_ctx = args.u32("numCtx");
    return import_gguf(context.env, path, name, num_ctx);
  });
}

}  // namespace tovira

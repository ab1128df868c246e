#include "core/host/command_table.hpp"
#include "core/ollama/relay.hpp"
#include "core/ollama/server_check.hpp"
#include "core/ollama/server_start.hpp"

namespace tovira {

void register_ollama_commands(Registry& registry) {
  registry.add("api", RunMode::kTask, [](const Args& args, Context&) {
    std::string host = args.text("host");
    std::string method = args.text("method");
    std::string path = args.text("path");
    return relay_api(host, method, path, args.optional("body"));
  });

  // Arguments are all read before anything else, so a call that fails on
  // them registers nothing and sends no event.
  registry.add("stream", RunMode::kLong, [](const Args& args, Context& context) {
    std::string host = args.text("host");
    std::string id = args.text("id");
    std::string path = args.text("path");
    json body = args.value("body");
    relay_stream(context, host, id, path, body);
    return json(nullptr);
  });

  // The first-run panel's questions: is the local server there, and if not,
  // is it installed; and starting it when it is.
  registry.add("ollama_check", RunMode::kTask,
               [](const Args& args, Context&) { return ollama_check(args.text("host")); });
  registry.add("ollama_start", RunMode::kLong, [](const Args& args, Context& context) {
    return ollama_start(context.env, args.text("host"));
  });

  registry.add("cancel", RunMode::kInline, [](const Args& args, Context& context) {
    context.cancels.cancel(args.text("id"));
    return json(nullptr);
  });
}

}  // namespace tovira

#include "core/host/command_error.hpp"
#include "core/host/command_table.hpp"
#include "core/mcp/header_secrets.hpp"
#include "core/mcp/servers.hpp"

namespace tovira {
namespace {

// A progress notification as the page gets it: the numbers and the message
// the server sent, without the token.
json progress_data(const json& params) {
  json data = json::object();
  // A field the server left out stays out rather than turning null:
  // {"progressToken":7,"progress":3} becomes {"progress":3}.
  for (const char* key : {"progress", "total", "message"}) {
    if (params.contains(key)) data[key] = params[key];
  }
  return data;
}

json mcp_start(const Args& args, Context& context) {
  mcp::ServerConfig config = mcp::read_server_config(args);
  return mcp::servers().start(config, context.events, context.env.keys)->status();
}

KeyStore& key_store(Context& context) {
  if (!context.env.keys) throw CommandError("No hay dónde guardar las cabeceras en este equipo");
  return *context.env.keys;
}

// The headers go to the key store alone; a running server of that name
// takes them at its next start.
json mcp_headers_set(const Args& args, Context& context) {
  std::string name = args.text("name");
  json headers = args.optional("headers").value_or(json());
  mcp::store_headers(key_store(context), name, headers);
  mcp::servers().restart_later(name);
  return nullptr;
}

json mcp_headers_names(const Args& args, Context& context) {
  return mcp::header_names(key_store(context), args.text("name"));
}

// The client's health check: a ping answered, and how long it took.
json mcp_ping(const Args& args, Context&) {
  auto connection = mcp::servers().running(args.text("name"));
  return json{{"ms", connection->ping().count()}};
}

json mcp_tools(const Args& args, Context&) {
  return mcp::servers().running(args.text("name"))->tools();
}

// Streams like the others: progress payloads under `id`, then exactly one
// last payload, whatever happened; a cancelled call answers null.
json mcp_call(const Args& args, Context& context) {
  std::string id = args.text("id");
  std::string server = args.text("server");
  std::string tool = args.text("tool");
  json arguments = args.optional("arguments").value_or(json::object());
  if (!arguments.is_object()) {
    throw CommandError("invalid args `arguments` for command `mcp_call`: expected an object");
  }
  std::optional<std::chrono::seconds> timeout;
  if (args.optional("timeout")) timeout = mcp::read_timeout(args, mcp::kDefaultCallTimeout);

  mcp::RequestOptions options;
  options.cancel = context.cancels.register_id(id);
  options.on_progress = [&context, id](const json& params) {
    emit_progress(context.events, id, progress_data(params));
  };
  std::optional<Failure> failure;
  std::optional<json> result;
  try {
    auto connection = mcp::servers().running(server);
    options.timeout = timeout.value_or(connection->config().timeout);
    result = connection->call(tool, arguments, options);
  } catch (const CommandError& e) {
    failure = Failure{e.what(), e.kind()};
  } catch (const std::exception& e) {
    failure = Failure{e.what(), {}};
  }
  emit_last(context.events, id, failure);
  context.cancels.remove(id);
  if (failure) throw CommandError(*failure);
  return result.value_or(json());
}

}  // namespace

void register_mcp_commands(Registry& registry) {
  registry.add("mcp_start", RunMode::kLong, mcp_start);
  registry.add("mcp_stop", RunMode::kTask, [](const Args& args, Context&) -> json {
    mcp::servers().stop(args.text("name"));
    return nullptr;
  });
  registry.add("mcp_status", RunMode::kInline,
               [](const Args&, Context&) { return mcp::servers().statuses(); });
  registry.add("mcp_tools", RunMode::kLong, mcp_tools);
  registry.add("mcp_ping", RunMode::kLong, mcp_ping);
  registry.add("mcp_headers_set", RunMode::kLong, mcp_headers_set);
  registry.add("mcp_headers_names", RunMode::kLong, mcp_headers_names);
  registry.add("mcp_call", RunMode::kLong, mcp_call);
}

}  // namespace tovira

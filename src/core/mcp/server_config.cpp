/*
 * Checks a command's arguments one field at a time into a ServerConfig, then turns that into the
 * spec a child program is started from. The first malformed field throws a CommandError naming it
 * and the command, so a caller gets a complete configuration or none.
 */
#include "core/mcp/server_config.hpp"

#include "core/host/command_error.hpp"

namespace tovira::mcp {
namespace {

constexpr size_t kMaxNameBytes = 100;

[[noreturn]] void refuse(const Args& args, const std::string& key, const std::string& why) {
  throw CommandError("invalid args `" + key + "` for command `" + args.command() + "`: " + why);
}

// Program arguments and environment entries reach the system as NUL-terminated strings, so a NUL
// inside one would cut it short there.
bool has_nul(const std::string& text) {
  return text.find('\0') != std::string::npos;
}

std::map<std::string, std::string> read_env(const Args& args) {
  std::map<std::string, std::string> env;
  std::optional<json> given = args.optional("env");
  if (!given) return env;
  if (!given->is_object()) refuse(args, "env", "expected an object of texts");
  for (const auto& [key, value] : given->items()) {
    if (!value.is_string()) refuse(args, "env", "expected an object of texts");
    std::string text = value.get<std::string>();
    // child_spec joins each pair as key=value: a key "A=B" with the value "c" would become "A=B=c"
    // and be read as A. An empty value is allowed.
    if (key.empty() || key.find('=') != std::string::npos || has_nul(key) || has_nul(text)) {
      refuse(args, "env", "invalid variable name or value");
    }
    env[key] = std::move(text);
  }
  return env;
}

}  // namespace

ServerConfig read_server_config(const Args& args) {
  ServerConfig config;
  config.name = args.text("name");
  // The limit counts bytes, not characters: in UTF-8 an "ñ" takes two.
  if (config.name.empty() || config.name.size() > kMaxNameBytes || has_nul(config.name)) {
    refuse(args, "name", "expected a name of 1 to 100 bytes");
  }
  config.command = args.text("command");
  if (config.command.empty() || has_nul(config.command)) refuse(args, "command", "empty");
  // Without `args` the list stays empty, and the program starts with no arguments.
  if (args.optional("args")) config.args = args.texts("args");
  for (const std::string& arg : config.args) {
    if (has_nul(arg)) refuse(args, "args", "a text holds a NUL byte");
  }
  config.env = read_env(args);
  config.timeout = read_timeout(args, kDefaultCallTimeout);
  return config;
}

std::chrono::seconds read_timeout(const Args& args, std::chrono::seconds fallback) {
  if (!args.optional("timeout")) return fallback;
  std::uint32_t seconds = args.u32("timeout");
  if (seconds == 0) refuse(args, "timeout", "expected at least 1 second");
  return std::chrono::seconds(seconds);
}

platform::ChildSpec child_spec(const ServerConfig& config) {
  platform::ChildSpec spec{config.command, config.args, {}};
  for (const auto& [key, value] : config.env) spec.env.push_back(key + "=" + value);
  return spec;
}

}  // namespace tovira::mcp

/*
 * Turns a command's arguments into a ServerConfig, and a ServerConfig into the ChildSpec that
 * starts its program. Name and timeout are read for both kinds of server; a `url` then ends the
 * reading, otherwise `command`, `args` and `env` follow. The first bad value throws CommandError,
 * so a config that is returned has passed every check here.
 */
#include "core/mcp/server_config.hpp"

#include <string_view>

#include "core/host/command_error.hpp"
#include "core/net/local_address.hpp"
#include "core/text/unicode_text.hpp"

namespace tovira::mcp {
namespace {

// Counted in bytes, not characters: in UTF-8 fifty «ñ» already fill it.
constexpr size_t kMaxNameBytes = 100;

// Callers pass fixed texts as `why`, so a refused value, perhaps a secret in `env`, is not
// repeated in the message.
[[noreturn]] void refuse(const Args& args, const std::string& key, const std::string& why) {
  throw CommandError("invalid args `" + key + "` for command `" + args.command() + "`: " + why);
}

// A C string ends at its first NUL, so a program would receive "a\0b" as "a".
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
    // child_spec() joins name and value with '=', so a name "A=B" with value "c" would be read as
    // A set to "B=c". An '=' inside the value does no harm.
    if (key.empty() || key.find('=') != std::string::npos || has_nul(key) || has_nul(text)) {
      refuse(args, "env", "invalid variable name or value");
    }
    env[key] = std::move(text);
  }
  return env;
}

// `prefix` must itself be lower case. A text shorter than the prefix simply compares unequal.
bool starts_with_lower(const std::string& text, std::string_view prefix) {
  return ascii_lower(std::string_view(text).substr(0, prefix.size())) == prefix;
}

// Whether the address carries a user or password before its host: a secret
// that would sit in the settings file and in sight, where headers (kept in
// the keyring) belong.
bool has_user_info(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return false;
  std::string_view authority = url.substr(scheme + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  return authority.find('@') != std::string_view::npos;
}

// A remote server's address: sent its requests (and, with them, its
// headers) only over https, unless it is this computer. No text here
// repeats the address, which may hold a token in its query.
std::string read_url(const Args& args) {
  std::string url = args.text("url");
  if (has_user_info(url)) {
    throw CommandError(
        "No pongas usuario ni contraseña en la dirección: escríbelos como encabezado "
        "(Authorization)");
  }
  bool https = starts_with_lower(url, "https://");
  bool http = starts_with_lower(url, "http://");
  // The length 5 is spelled out because a view made from the literal alone would stop before its
  // NUL and not look for it.
  if ((!https && !http) || host_name(url).empty() ||
      url.find_first_of(std::string_view(" \t\r\n\0", 5)) != std::string::npos) {
    throw CommandError("La dirección del servidor no es válida: debe empezar por https://");
  }
  if (http && !is_local_address(url)) {
    throw CommandError(
        "La dirección del servidor debe empezar por https:// (http:// solo vale para este equipo)");
  }
  return url;
}

}  // namespace

ServerConfig read_server_config(const Args& args) {
  ServerConfig config;
  config.name = args.text("name");
  if (config.name.empty() || config.name.size() > kMaxNameBytes || has_nul(config.name)) {
    refuse(args, "name", "expected a name of 1 to 100 bytes");
  }
  config.timeout = read_timeout(args, kDefaultCallTimeout);
  if (args.optional("url")) {
    if (args.optional("command")) refuse(args, "url", "give either `url` or `command`");
    config.url = read_url(args);
    // `args` and `env` are not read for a remote server.
    return config;
  }
  config.command = args.text("command");
  if (config.command.empty() || has_nul(config.command)) refuse(args, "command", "empty");
  if (args.optional("args")) config.args = args.texts("args");
  for (const std::string& arg : config.args) {
    if (has_nul(arg)) refuse(args, "args", "a text holds a NUL byte");
  }
  config.env = read_env(args);
  return config;
}

std::chrono::seconds read_timeout(const Args& args, std::chrono::seconds fallback) {
  if (!args.optional("timeout")) return fallback;
  std::uint32_t seconds = args.u32("timeout");
  // With zero, a request's deadline would have passed at its first check.
  if (seconds == 0) refuse(args, "timeout", "expected at least 1 second");
  return std::chrono::seconds(seconds);
}

// Meant for a config with a `command`; one with a `url` leaves it empty. Each variable becomes one
// text, such as "LANG=es".
platform::ChildSpec child_spec(const ServerConfig& config) {
  platform::ChildSpec spec{config.command, config.args, {}};
  for (const auto& [key, value] : config.env) spec.env.push_back(key + "=" + value);
  return spec;
}

}  // namespace tovira::mcp

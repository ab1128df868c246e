#pragma once
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/host/args.hpp"
#include "platform/child_process.hpp"

namespace tovira::mcp {

inline constexpr std::chrono::seconds kDefaultCallTimeout{60};

// How to reach one server, as the page describes it: a program to start
// (`command`) or the address of a remote one (`url`), never both.
struct ServerConfig {
  std::string name;
  std::string url;
  std::string command;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  // How long a request may wait for its answer (a call's own timeout wins).
  std::chrono::seconds timeout = kDefaultCallTimeout;

  bool operator==(const ServerConfig&) const = default;
};

// `name`, then `command` with optional `args` (texts) and `env` (object of
// texts), or `url` (https, or http to this computer); optional `timeout`
// (seconds). Throws CommandError on a malformed one.
ServerConfig read_server_config(const Args& args);

// An optional `timeout` argument in seconds, else `fallback`.
std::chrono::seconds read_timeout(const Args& args, std::chrono::seconds fallback);

// What starts the program: its arguments as given, never through a shell.
platform::ChildSpec child_spec(const ServerConfig& config);

}  // namespace tovira::mcp

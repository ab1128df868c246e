// tovira-mcp-conformance-client SERVER_URL
//
// The program the client conformance suite starts: it connects to the
// suite's server with Tovira's own client (the HTTP transport, the
// handshake, the tool list), calls every tool the server lists with
// arguments made from its input schema, prints each result and ends the
// session. The suite judges what the server saw; the exit code says
// whether the client itself met a failure.
#include <chrono>
#include <cstdlib>
#include <iostream>

#include "core/mcp/connection.hpp"

namespace {

using tovira::json;

// A value of the schema's type for every required property.
json sample_arguments(const json& tool) {
  json arguments = json::object();
  const json schema = tool.value("inputSchema", json::object());
  const json properties = schema.value("properties", json::object());
  for (const json& name : schema.value("required", json::array())) {
    if (!name.is_string() || !properties.contains(name.get<std::string>())) continue;
    std::string type = properties[name.get<std::string>()].value("type", "string");
    if (type == "number" || type == "integer") {
      arguments[name.get<std::string>()] = 2;
    } else if (type == "boolean") {
      arguments[name.get<std::string>()] = true;
    } else {
      arguments[name.get<std::string>()] = "tovira";
    }
  }
  return arguments;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "uso: tovira-mcp-conformance-client SERVER_URL\n";
    return 2;
  }
  const char* scenario = std::getenv("MCP_CONFORMANCE_SCENARIO");
  std::cout << "escenario: " << (scenario ? scenario : "?") << "\n";
  tovira::mcp::ServerConfig config;
  config.name = "conformance";
  config.url = argv[argc - 1];
  config.timeout = std::chrono::seconds(20);
  tovira::mcp::Connection connection(config, nullptr);
  int failures = 0;
  try {
    connection.ensure_started();
    for (const json& tool : connection.tools()) {
      std::string name = tool.value("name", "");
      tovira::mcp::RequestOptions options;
      options.timeout = config.timeout;
      try {
        std::optional<json> result = connection.call(name, sample_arguments(tool), options);
        std::cout << name << ": " << result.value_or(json()).dump() << "\n";
      } catch (const std::exception& e) {
        std::cerr << name << ": " << e.what() << "\n";
        ++failures;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    ++failures;
  }
  connection.stop();
  return failures == 0 ? 0 : 1;
}

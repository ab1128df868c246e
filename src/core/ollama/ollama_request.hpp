#pragma once
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "core/net/http_client.hpp"

namespace tovira {

// "No pude hablar con Ollama: " + the client's description.
inline constexpr const char* kOllamaUnreachable = "No pude hablar con Ollama: ";

// The host with every trailing "/" removed, then the path as given.
std::string ollama_address(const std::string& host, const std::string& path);

// A request to the local server: straight to the host (no proxy), no time
// limits, and a JSON Content-Type only when there is a body. The method is
// chosen by exact comparison: "GET", "DELETE", anything else is POST.
HttpRequest ollama_request(const std::string& host, const std::string& method,
                           const std::string& path, const std::optional<json>& body);

}  // namespace tovira

/*
 * Builds the address and the HttpRequest for a call to the server, leaving timeout_ms for the
 * caller to set.
 */
#include "core/ollama/ollama_request.hpp"

namespace tovira {

std::string ollama_address(const std::string& host, const std::string& path) {
  size_t end = host.find_last_not_of('/');
  std::string address = end == std::string::npos ? std::string() : host.substr(0, end + 1);
  return address + path;
}

HttpRequest ollama_request(const std::string& host, const std::string& method,
                           const std::string& path, const std::optional<json>& body) {
  HttpRequest request;
  request.url = ollama_address(host, path);
  request.method = method == "GET" || method == "DELETE" ? method : "POST";
  request.use_system_proxy = false;
  request.connect_timeout_ms = 0;
  if (body) {
    request.body = to_compact(*body);
    request.headers.push_back("Content-Type: application/json");
  }
  return request;
}

}  // namespace tovira

#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/net/failure_kind.hpp"

namespace tovira {

struct HttpRequest {
  std::string method = "GET";  // sent as given: "GET", "POST", "DELETE", ...
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::optional<std::string> body;
  bool use_system_proxy = false;  // false: always connect directly
  long connect_timeout_ms = 0;    // 0: no limit
  long timeout_ms = 0;            // the whole exchange; 0: no limit
  long max_redirects = 0;         // 0: redirects are answered, not followed
  std::string user_agent;         // empty: no User-Agent header
};

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// What arrived before the body: status, headers of the final response and,
// for a redirect that was not followed, where it points.
struct HttpHead {
  long status = 0;
  HttpHeaders headers;
  std::string redirect_url;
};

struct HttpCallbacks {
  // Called once, before the first chunk (or at the end for an empty body).
  // Returning false stops the transfer.
  std::function<bool(const HttpHead&)> on_head;
  // Called per chunk of the body as it arrives; false stops the transfer.
  std::function<bool(std::string_view)> on_chunk;
  // Asked now and then while the transfer runs, also while nothing arrives;
  // false stops it (within about a second).
  std::function<bool()> keep_going;
};

struct HttpResult {
  bool ok = false;             // the body was read to its end
  bool stopped = false;        // a callback asked to stop
  bool head_received = false;  // a response arrived (so a failure is a read failure)
  long status = 0;             // status of the final response, when one arrived
  std::string error;           // the client's description of a failure
  FailureKind kind;            // what kind of failure that was, when known
};

// Performs one request, streaming the body through the callbacks.
HttpResult http_perform(const HttpRequest& request, const HttpCallbacks& callbacks);

// Case-insensitive header look-up; the first match wins.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

}  // namespace tovira

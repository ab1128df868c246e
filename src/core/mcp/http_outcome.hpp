#pragma once
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/mcp/http_transport.hpp"
#include "core/net/failure_kind.hpp"
#include "core/net/http_client.hpp"

namespace tovira::mcp {

// How one HTTP exchange with the server ended.
struct HttpTransport::Outcome {
  enum class Ending {
    kDone,      // the answer arrived, or nothing was awaited
    kEnded,     // an event stream ended before the awaited answer
    kFailed,    // this exchange failed (failure says how)
    kNoStream,  // the server offers no GET stream (405)
    kExpired,   // the server no longer knows our session (404)
    kBroken,    // the server broke the rules: the connection ends (failure.text)
    kStopped,   // we stopped it (closing, abandoned)
  };
  Ending ending = Ending::kDone;
  Failure failure;
};

// How long to wait before resuming a stream whose server named no delay,
// and the longest wait between attempts of a failing GET stream.
inline constexpr long kDefaultRetryMs = 1000;
inline constexpr long kMaxRetryMs = 30000;
// How many times one answer's stream is resumed before we give up on it.
inline constexpr int kMaxResumes = 20;
// How long the DELETE that ends a session may take.
inline constexpr long kEndSessionMs = 2000;

// The Spanish reason of a failed exchange: what libcurl said, or the status.
Failure network_failure(const HttpResult& result);
Failure status_failure(long status);
Failure content_type_failure(const std::string& type);

// Whether a message (one JSON-RPC text) is the answer to request `id`.
bool answers(std::string_view text, std::int64_t id);

// The id of a request we are sending, if the line is a request.
std::optional<std::int64_t> request_id(std::string_view line);

// A header value the server chose that we may send back: visible ASCII.
bool sendable_value(std::string_view value);

}  // namespace tovira::mcp

#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json.hpp"

namespace tovira::mcp {

// The largest single message a server may send: generous for images sent
// inline, far below what would hurt the app.
inline constexpr std::size_t kMaxMessageBytes = 16u << 20;

// One JSON-RPC 2.0 message as a server sends it, one a line.
struct Message {
  enum class Kind { kRequest, kNotification, kResult, kError, kInvalid };
  Kind kind = Kind::kInvalid;
  json id;             // requests and answers: a number or a string
  std::string method;  // requests and notifications
  json params;         // requests and notifications: object, array or null
  json result;         // kResult
  std::int64_t error_code = 0;
  std::string error_message;  // kError; for kInvalid, why the line was refused
};

// Reads one line. Outside JSON goes through the depth guard; anything that
// is not a JSON-RPC 2.0 message comes back kInvalid with the reason.
// Batches (arrays) are refused: the current protocol has none.
Message parse_message(std::string_view line);

// Lines we send, each ending with a line feed.
std::string request_line(std::int64_t id, const std::string& method, const json& params);
std::string notification_line(const std::string& method, const json& params);
std::string result_line(const json& id, const json& result);
std::string error_line(const json& id, std::int64_t code, const std::string& message);

}  // namespace tovira::mcp

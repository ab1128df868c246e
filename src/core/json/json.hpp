#pragma once
// One JSON type for the whole native side. nlohmann's default object keeps
// its members in a std::map, so every object leaves us with keys in
// ascending byte order, as stored documents and the page expect.
#include <nlohmann/json.hpp>
#include <string>

namespace tovira {

using json = nlohmann::json;

// Compact text of a value; invalid UTF-8 inside strings is replaced rather
// than throwing, so a bad byte from a server can never crash a call.
inline std::string to_compact(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace tovira

#pragma once
#include <cstddef>

#include "core/json/json.hpp"

namespace tovira::mcp {

inline constexpr std::size_t kMaxTools = 1000;
inline constexpr std::size_t kMaxToolPages = 100;
inline constexpr std::size_t kMaxContentParts = 1000;

// Appends the usable tools of one tools/list page to `into`: objects with a
// non-empty text `name`; an absent or malformed `inputSchema` becomes an
// empty object schema. Stops at kMaxTools. Descriptions stay as the server
// wrote them: the page escapes them like any outside text.
void add_tools(const json& page, json& into);

// A tools/call result as the page gets it: `content` (the parts as sent,
// at most kMaxContentParts, then one text part saying how many were left
// out), `structuredContent` when the server gave it, `isError` (false unless
// the server said true). Null when the result is not an object.
json shape_call_result(const json& result);

}  // namespace tovira::mcp

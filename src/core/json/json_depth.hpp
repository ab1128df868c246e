#pragma once
#include <cstddef>
#include <string_view>

#include "core/json/json.hpp"

namespace tovira {

// The deepest nesting of arrays and objects accepted in JSON from outside
// the process (servers, providers, stored documents, the page). Copying,
// comparing and printing a value recurse once per level, so a value nested
// tens of thousands deep would overflow the stack; no real reply comes near
// this many levels.
inline constexpr std::size_t kMaxJsonDepth = 512;

// One pass over the bytes, counting brackets and braces outside string
// literals (escapes honoured), that decides whether `text` is worth handing
// to the parser. False when the nesting goes deeper than kMaxJsonDepth, and
// when the text ends inside a string or an open array or object, or closes
// one that was never opened: no JSON value looks like that, and an enormous
// unfinished line costs the parser far more than this pass. True promises
// nothing more; the parser decides.
bool passes_json_prescan(std::string_view text);

// Parses one JSON value from outside the process without exceptions: a
// discarded value (see is_discarded()) when the text is not JSON or nests
// deeper than kMaxJsonDepth; text the prescan refuses is never parsed.
json parse_outside_json(std::string_view text);

// The same for bytes a server sent: invalid UTF-8 is replaced first.
json parse_server_json(std::string_view bytes);

}  // namespace tovira

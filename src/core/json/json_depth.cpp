#include "core/json/json_depth.hpp"

#include <cstring>

#include "core/text/utf8.hpp"

namespace tovira {
namespace {

// Where the string literal whose opening quote lies just before `at` ends:
// the index after its closing quote, or npos when the text ends first.
std::size_t skip_string(std::string_view text, std::size_t at) {
  while (at < text.size()) {
    const void* stop = std::memchr(text.data() + at, '"', text.size() - at);
    if (!stop) break;
    std::size_t quote = static_cast<std::size_t>(static_cast<const char*>(stop) - text.data());
    // The quote is escaped when an odd number of backslashes runs up to it.
    std::size_t backslashes = 0;
    while (quote - backslashes > at && text[quote - backslashes - 1] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return quote + 1;
    at = quote + 1;
  }
  return std::string_view::npos;
}

}  // namespace

bool passes_json_prescan(std::string_view text) {
  std::size_t depth = 0;
  for (std::size_t at = 0; at < text.size();) {
    char c = text[at++];
    if (c == '"') {
      at = skip_string(text, at);
      if (at == std::string_view::npos) return false;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if (c == ']' || c == '}') {
      if (depth == 0) return false;
      --depth;
    }
  }
  return depth == 0;
}

json parse_outside_json(std::string_view text) {
  if (!passes_json_prescan(text)) return json(json::value_t::discarded);
  return json::parse(text, nullptr, false);
}

json parse_server_json(std::string_view bytes) {
  if (is_valid_utf8(bytes)) return parse_outside_json(bytes);
  return parse_outside_json(replace_invalid_utf8(bytes));
}

}  // namespace tovira

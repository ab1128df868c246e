/*
 * Decodes one JSON string escape to a code point, joining a surrogate pair into one value; a bad
 * digit travels as -1 from hex_value through hex4 to the caller.
 */
#include "core/json/json_string_escapes.hpp"

namespace tovira {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at text[at..]; -1 when they are not there.
long hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return -1;
  long value = 0;
  for (size_t i = at; i < at + 4; ++i) {
    int digit = hex_value(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

}  // namespace

long decode_json_escape(std::string_view content, size_t& at) {
  char kind = at < content.size() ? content[at] : '\0';
  ++at;
  switch (kind) {
    case '"':
    case '\\':
    case '/':
      return kind;
    case 'b':
      return '\b';
    case 'f':
      return '\f';
    case 'n':
      return '\n';
    case 'r':
      return '\r';
    case 't':
      return '\t';
    case 'u':
      break;
    default:
      return -1;
  }
  long unit = hex4(content, at);
  if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return -1;
  // hex4 found all four digits, so the index stays within content and the substr below cannot
  // throw.
  at += 4;
  if (unit < 0xD800 || unit > 0xDBFF) return unit;
  // A high surrogate counts only with a low one right after it.
  if (content.substr(at, 2) != "\\u") return -1;
  long low = hex4(content, at + 2);
  // The -1 for missing digits is below 0xDC00, so it fails here too.
  if (low < 0xDC00 || low > 0xDFFF) return -1;
  at += 6;
  return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
}

}  // namespace tovira

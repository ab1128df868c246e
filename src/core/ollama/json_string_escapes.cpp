#include "core/ollama/json_string_escapes.hpp"

#include <cstring>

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
  // Each digit shifts the value by four bits: "00e9" goes 0, 0, 14, 233.
  for (size_t i = at; i < at + 4; ++i) {
    int digit = hex_value(text[i]);
    if (digit < 0) return -1;
    value = value * 16 + digit;
  }
  return value;
}

char* put(char* w, std::string_view text) {
  std::memcpy(w, text.data(), text.size());
  return w + text.size();
}

}  // namespace

char* put_json_code_point(char* w, unsigned long cp) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (cp) {
    case '"':
      return put(w, "\\\"");
    case '\\':
      return put(w, "\\\\");
    case '\b':
      return put(w, "\\b");
    case '\f':
      return put(w, "\\f");
    case '\n':
      return put(w, "\\n");
    case '\r':
      return put(w, "\\r");
    case '\t':
      return put(w, "\\t");
    default:
      break;
  }
  if (cp < 0x20) {
    w = put(w, "\\u00");
    *w++ = kHex[cp >> 4];
    *w++ = kHex[cp & 0xF];
  } else if (cp < 0x80) {
    *w++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *w++ = static_cast<char>(0xC0 | (cp >> 6));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *w++ = static_cast<char>(0xE0 | (cp >> 12));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *w++ = static_cast<char>(0xF0 | (cp >> 18));
    *w++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *w++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *w++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return w;
}

// On entry `at` is just past the backslash, on success just past the whole escape. After -1 it may
// have moved part of the way, so it should not be used.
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
  // Refuses missing hex digits and a low surrogate with no high one before it.
  if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return -1;
  at += 4;
  if (unit < 0xD800 || unit > 0xDBFF) return unit;
  // A high surrogate counts only with a low one right after it.
  if (content.substr(at, 2) != "\\u") return -1;
  long low = hex4(content, at + 2);
  // The -1 for bad digits is below 0xDC00, so this test catches it too.
  if (low < 0xDC00 || low > 0xDFFF) return -1;
  at += 6;
  return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
}

}  // namespace tovira

#include "core/ollama/compact_json.hpp"

#include <cstdint>
#include <cstring>

#include "core/ollama/json_string_escapes.hpp"
#include "core/text/utf8.hpp"

namespace tovira {
namespace {

// Deeper values are left to the rebuild (and so to the general parser).
constexpr int kMaxDepth = 64;
// With at most this many characters and a two-digit exponent a number stays
// far inside the range of a double, so no reader turns it into infinity.
constexpr std::ptrdiff_t kLongestNumber = 40;
constexpr std::ptrdiff_t kLongestExponent = 2;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

class Checker {
 public:
  explicit Checker(std::string_view text)
      : begin_(text.data()), at_(text.data()), end_(text.data() + text.size()) {}

  CompactCheck run() {
    if (!value(0) || at_ != end_) return CompactCheck{};
    return CompactCheck{true, error_offset_, error_size_};
  }

 private:
  bool value(int depth);
  bool object(int depth);
  bool array(int depth);
  bool string(bool& escaped);
  bool number();
  template <size_t N>
  bool word(const char (&word)[N]);
  char peek() const { return at_ < end_ ? *at_ : '\0'; }

  const char* begin_;
  const char* at_;
  const char* end_;
  size_t error_offset_ = 0;
  size_t error_size_ = 0;
};

bool Checker::value(int depth) {
  if (depth > kMaxDepth) return false;
  bool escaped = false;
  switch (peek()) {
    case '{':
      return object(depth);
    case '[':
      return array(depth);
    case '"':
      return string(escaped);
    case 't':
      return word("true");
    case 'f':
      return word("false");
    case 'n':
      return word("null");
    default:
      return number();
  }
}

template <size_t N>
bool Checker::word(const char (&word)[N]) {
  constexpr size_t kSize = N - 1;
  if (static_cast<size_t>(end_ - at_) < kSize || std::memcmp(at_, word, kSize) != 0) return false;
  at_ += kSize;
  return true;
}

bool Checker::number() {
  const char* start = at_;
  if (peek() == '-') ++at_;
  if (!is_digit(peek())) return false;
  if (peek() == '0') {
    ++at_;
  } else {
    while (is_digit(peek())) ++at_;
  }
  if (peek() == '.') {
    ++at_;
    if (!is_digit(peek())) return false;
    while (is_digit(peek())) ++at_;
  }
  if (peek() == 'e' || peek() == 'E') {
    ++at_;
    if (peek() == '+' || peek() == '-') ++at_;
    const char* digits = at_;
    while (is_digit(peek())) ++at_;
    if (at_ == digits || at_ - digits > kLongestExponent) return false;
  }
  return at_ - start <= kLongestNumber;
}

// Steps over a string literal, checking its escapes and its UTF-8; plain
// runs are skipped eight bytes at a time. Works on local pointers so that
// the compiler keeps them in registers.
bool Checker::string(bool& escaped) {
  const char* start = at_ + 1;
  const char* p = start;
  const char* end = end_;
  escaped = false;
  for (;;) {
    if (end - p >= 8) {
      uint64_t bytes;
      std::memcpy(&bytes, p, 8);
      int plain = first_string_stop(bytes);
      p += plain;
      if (plain == 8) continue;
    } else {
      while (p < end && !kJsonStringStops[static_cast<unsigned char>(*p)]) ++p;
      if (p >= end) return false;
    }
    auto c = static_cast<unsigned char>(*p);
    if (c == '"') break;
    if (c < 0x20) return false;
    if (c == '\\') {
      escaped = true;
      size_t at = static_cast<size_t>(p - start) + 1;
      if (decode_json_escape(std::string_view(start, static_cast<size_t>(end - start)), at) < 0) {
        return false;
      }
      p = start + at;
    } else {
      size_t length = utf8_sequence_length(std::string_view(p, static_cast<size_t>(end - p)));
      if (length == 0) return false;
      p += length;
    }
  }
  at_ = p + 1;
  return true;
}

bool Checker::array(int depth) {
  ++at_;
  if (peek() == ']') {
    ++at_;
    return true;
  }
  for (;;) {
    if (!value(depth + 1)) return false;
    if (at_ == end_) return false;
    char next = *at_++;
    if (next == ']') return true;
    if (next != ',') return false;
  }
}

bool Checker::object(int depth) {
  ++at_;
  if (peek() == '}') {
    ++at_;
    return true;
  }
  for (;;) {
    if (peek() != '"') return false;
    const char* key = at_;
    bool escaped = false;
    // A key with escapes may spell "error" or repeat another key in
    // disguise: the rebuild decodes it.
    if (!string(escaped) || escaped) return false;
    bool is_error = depth == 0 && at_ - key == 7 && std::memcmp(key, "\"error\"", 7) == 0;
    if (peek() != ':') return false;
    const char* member = ++at_;
    if (!value(depth + 1)) return false;
    if (is_error) {
      // The parser keeps the last of repeated keys, and only a string counts.
      bool text = *member == '"';
      error_offset_ = text ? static_cast<size_t>(member - begin_) : 0;
      error_size_ = text ? static_cast<size_t>(at_ - member) : 0;
    }
    if (at_ == end_) return false;
    char next = *at_++;
    if (next == '}') return true;
    if (next != ',') return false;
  }
}

}  // namespace

CompactCheck check_compact_json(std::string_view text) {
  return Checker(text).run();
}

}  // namespace tovira

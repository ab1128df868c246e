#include "core/json/pass_through.hpp"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "core/json/json_depth.hpp"
#include "core/json/json_string_escapes.hpp"
#include "core/text/utf8.hpp"

namespace tovira {
namespace {

// With at most this many characters and a two-digit exponent a number stays
// far inside the range of a double, so no reader turns it into infinity or
// zero; any other number is read to make sure.
constexpr std::ptrdiff_t kLongestNumber = 40;
constexpr std::ptrdiff_t kLongestExponent = 2;

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// A double neither overflows nor underflows to zero from these digits.
bool reads_as_finite(const char* begin, const char* end) {
  double value = 0;
  return std::from_chars(begin, end, value).ec == std::errc();
}

// Whether a key's text as sent (between its quotes) means "error", escapes
// decoded: "\u0065rror" is the same key to every reader.
bool spells_error(std::string_view content) {
  constexpr std::string_view kError = "error";
  size_t matched = 0;
  for (size_t at = 0; at < content.size();) {
    long c = static_cast<unsigned char>(content[at++]);
    if (c == '\\') c = decode_json_escape(content, at);
    if (matched == kError.size() || c != kError[matched]) return false;
    ++matched;
  }
  return matched == kError.size();
}

class Checker {
 public:
  explicit Checker(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

  PassThrough run() {
    if (!value(0) || at_ != end_) return PassThrough{};
    return PassThrough{true, error_};
  }

 private:
  // `depth`: how many arrays and objects hold the value.
  bool value(size_t depth);
  bool object(size_t depth);
  bool array(size_t depth);
  bool string(bool& escaped);
  bool number();
  template <size_t N>
  bool word(const char (&word)[N]);
  char peek() const { return at_ < end_ ? *at_ : '\0'; }

  const char* at_;
  const char* end_;
  std::string_view error_;
};

bool Checker::value(size_t depth) {
  bool escaped = false;
  switch (peek()) {
    case '{':
      return depth < kMaxJsonDepth && object(depth + 1);
    case '[':
      return depth < kMaxJsonDepth && array(depth + 1);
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
    if (at_ == digits) return false;
    if (at_ - digits > kLongestExponent) return reads_as_finite(start, at_);
  }
  return at_ - start <= kLongestNumber || reads_as_finite(start, at_);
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

bool Checker::array(size_t depth) {
  ++at_;
  if (peek() == ']') {
    ++at_;
    return true;
  }
  for (;;) {
    if (!value(depth)) return false;
    if (at_ == end_) return false;
    char next = *at_++;
    if (next == ']') return true;
    if (next != ',') return false;
  }
}

bool Checker::object(size_t depth) {
  ++at_;
  if (peek() == '}') {
    ++at_;
    return true;
  }
  for (;;) {
    if (peek() != '"') return false;
    const char* key = at_;
    bool escaped = false;
    if (!string(escaped)) return false;
    std::string_view name(key + 1, static_cast<size_t>(at_ - key - 2));
    bool is_error = depth == 1 && (escaped ? spells_error(name) : name == "error");
    if (peek() != ':') return false;
    const char* member = ++at_;
    if (!value(depth)) return false;
    // Readers keep the last of repeated keys.
    if (is_error) error_ = std::string_view(member, static_cast<size_t>(at_ - member));
    if (at_ == end_) return false;
    char next = *at_++;
    if (next == '}') return true;
    if (next != ',') return false;
  }
}

}  // namespace

PassThrough check_pass_through(std::string_view text) {
  return Checker(text).run();
}

}  // namespace tovira

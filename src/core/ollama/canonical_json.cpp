#include "core/ollama/canonical_json.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "core/ollama/json_string_escapes.hpp"
#include "core/text/utf8.hpp"

namespace tovira {
namespace {

// Deeper values are left to the general parser.
constexpr int kMaxDepth = 64;
// Objects with more members than this are sorted with std::sort.
constexpr std::ptrdiff_t kInsertionSortLimit = 24;

// The general parser keeps an integer exactly (and prints it back as sent)
// while it fits 64 bits, unsigned when positive; beyond that it becomes
// floating point, which is left to it.
constexpr std::string_view kLargestUnsigned = "18446744073709551615";
constexpr std::string_view kLargestNegative = "9223372036854775808";

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Byte order of two keys, as std::string compares them (bytes as unsigned
// values, a prefix first). Keys are short, so a plain loop beats a call.
int key_order(std::string_view a, std::string_view b) {
  size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (a[i] != b[i])
      return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Copies n bytes eight at a time; reads and writes up to seven bytes past
// them, so both sides need that much room after.
void copy_words(char* to, const char* from, size_t n) {
  for (size_t i = 0; i < n; i += 8) std::memcpy(to + i, from + i, 8);
}

// Digits without sign or leading zeros against the largest magnitude kept.
bool fits_64_bits(std::string_view digits, std::string_view largest) {
  if (digits.size() != largest.size()) return digits.size() < largest.size();
  return digits <= largest;
}

char* put(char* w, std::string_view text) {
  std::memcpy(w, text.data(), text.size());
  return w + text.size();
}

}  // namespace

CanonicalResult JsonCanonicaliser::append(std::string_view text, std::string& out) {
  size_t room = 3 * text.size() + 16;
  if (buffer_.size() < room) buffer_.resize(room);
  at_ = text.data();
  end_ = at_ + text.size();
  write_ = buffer_.data();
  result_ = CanonicalResult{};
  members_.clear();
  skip_space();
  bool ok = value(0);
  skip_space();
  if (!ok || at_ != end_) return CanonicalResult{};
  result_.written = true;
  if (result_.error_size > 0) result_.error_offset += out.size();
  out.append(buffer_.data(), written());
  return result_;
}

void JsonCanonicaliser::skip_space() {
  const char* p = at_;
  // Every byte above the space is something other than white space.
  if (p == end_ || static_cast<unsigned char>(*p) > ' ') return;
  while (p < end_ && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
  at_ = p;
}

bool JsonCanonicaliser::value(int depth) {
  if (depth > kMaxDepth) return false;
  switch (peek()) {
    case '{':
      return object(depth);
    case '[':
      return array(depth);
    case '"':
      return string_value();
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
bool JsonCanonicaliser::word(const char (&word)[N]) {
  constexpr size_t kSize = N - 1;
  if (static_cast<size_t>(end_ - at_) < kSize || std::memcmp(at_, word, kSize) != 0) return false;
  at_ += kSize;
  std::memcpy(write_, word, kSize);
  write_ += kSize;
  return true;
}

bool JsonCanonicaliser::number() {
  const char* start = at_;
  bool negative = peek() == '-';
  if (negative) ++at_;
  if (!is_digit(peek())) return false;
  if (peek() == '0') {
    ++at_;
    // "-0" is an integer zero to the general parser and comes out as "0".
    if (negative || is_digit(peek())) return false;
  } else {
    while (is_digit(peek())) ++at_;
  }
  if (peek() == '.' || peek() == 'e' || peek() == 'E') return false;
  const char* digits = start + (negative ? 1 : 0);
  std::string_view magnitude(digits, static_cast<size_t>(at_ - digits));
  if (!fits_64_bits(magnitude, negative ? kLargestNegative : kLargestUnsigned)) return false;
  write_ = put(write_, std::string_view(start, static_cast<size_t>(at_ - start)));
  return true;
}

// Copies a string as sent, quotes included; `content` is what lies between
// the quotes. Escapes are copied undecoded and reported in `escaped`. Works
// on local pointers: writes through char* would make the compiler reload
// the members after every byte.
bool JsonCanonicaliser::copy_string(std::string_view& content, bool& escaped, bool& non_ascii) {
  const char* start = at_ + 1;
  const char* p = start;
  const char* end = end_;
  char* w = write_;
  *w++ = '"';
  escaped = false;
  non_ascii = false;
  for (;;) {
    if (end - p >= 8) {
      // All eight bytes are written; only the plain ones count, the rest is
      // overwritten later (the buffer has room for it).
      uint64_t bytes;
      std::memcpy(&bytes, p, 8);
      std::memcpy(w, &bytes, 8);
      int plain = first_string_stop(bytes);
      p += plain;
      w += plain;
      if (plain == 8) continue;
    } else {
      while (p < end && !kJsonStringStops[static_cast<unsigned char>(*p)]) *w++ = *p++;
      if (p >= end) return false;
    }
    auto c = static_cast<unsigned char>(*p);
    if (c == '"') break;
    if (c < 0x20) return false;
    if (c == '\\') {
      // The escape itself is checked when it is decoded.
      if (end - p < 2) return false;
      escaped = true;
      *w++ = *p++;
    } else {
      non_ascii = true;
    }
    *w++ = *p++;
  }
  content = std::string_view(start, static_cast<size_t>(p - start));
  at_ = p + 1;
  *w++ = '"';
  write_ = w;
  return true;
}

bool JsonCanonicaliser::string_value() {
  char* start = write_;
  std::string_view content;
  bool escaped = false, non_ascii = false;
  if (!copy_string(content, escaped, non_ascii)) return false;
  bool repair = non_ascii && !is_valid_utf8(content);
  if (!escaped && !repair) return true;
  if (repair) {
    // An ill-formed part never takes in a quote or a backslash, so repairing
    // the string alone gives what repairing the whole text would.
    repaired_ = replace_invalid_utf8(content);
    content = repaired_;
  }
  write_ = start;
  return decode_string(content);
}

bool JsonCanonicaliser::decode_string(std::string_view content) {
  char* w = write_;
  *w++ = '"';
  for (size_t i = 0; i < content.size();) {
    size_t backslash = content.find('\\', i);
    w = put(w, content.substr(i, backslash - i));
    if (backslash == std::string_view::npos) break;
    i = backslash + 1;
    long cp = decode_json_escape(content, i);
    if (cp < 0) return false;
    w = put_json_code_point(w, static_cast<unsigned long>(cp));
  }
  *w++ = '"';
  write_ = w;
  return true;
}

// Keys are taken as sent, so only keys that need no decoding qualify.
bool JsonCanonicaliser::key(std::string_view& key) {
  bool escaped = false, non_ascii = false;
  if (!copy_string(key, escaped, non_ascii)) return false;
  return !escaped && (!non_ascii || is_valid_utf8(key));
}

bool JsonCanonicaliser::array(int depth) {
  ++at_;
  *write_++ = '[';
  skip_space();
  if (peek() == ']') {
    ++at_;
    *write_++ = ']';
    return true;
  }
  for (;;) {
    skip_space();
    if (!value(depth + 1)) return false;
    skip_space();
    char next = peek();
    if (next != ',' && next != ']') return false;
    ++at_;
    *write_++ = next;
    if (next == ']') return true;
  }
}

bool JsonCanonicaliser::object(int depth) {
  ++at_;
  *write_++ = '{';
  size_t members_at = written();
  size_t first = members_.size();
  skip_space();
  if (peek() == '}') {
    ++at_;
    *write_++ = '}';
    return true;
  }
  for (;;) {
    skip_space();
    if (peek() != '"') return false;
    size_t begin = written();
    std::string_view name;
    if (!key(name)) return false;
    skip_space();
    if (peek() != ':') return false;
    ++at_;
    *write_++ = ':';
    skip_space();
    if (!value(depth + 1)) return false;
    members_.push_back(Member{name, begin, written()});
    skip_space();
    char next = peek();
    if (next != ',' && next != '}') return false;
    ++at_;
    if (next == '}') break;
    *write_++ = ',';
  }
  if (!order_members(first, members_at)) return false;
  *write_++ = '}';
  if (depth == 0) note_error_member(first);
  members_.resize(first);
  return true;
}

// Puts the members written since `members_at` in ascending byte order of
// their keys (the order std::string compares in, as the general parser's
// objects keep them). Fails on a repeated key, whose last value the general
// parser would keep.
bool JsonCanonicaliser::order_members(size_t first, size_t members_at) {
  Member* begin = members_.data() + first;
  Member* end = members_.data() + members_.size();
  auto before = [](const Member& a, const Member& b) { return key_order(a.key, b.key) < 0; };
  if (std::is_sorted(begin, end, [&](const Member& a, const Member& b) { return !before(b, a); })) {
    return true;  // strictly ascending already: nothing to move, no repeats
  }
  if (end - begin <= kInsertionSortLimit) {
    // Objects from a server are small; this beats the general sort on them.
    for (Member* m = begin + 1; m < end; ++m) {
      Member moving = *m;
      Member* to = m;
      for (; to > begin && before(moving, to[-1]); --to) *to = to[-1];
      *to = moving;
    }
  } else {
    std::sort(begin, end, before);
  }
  auto same = [](const Member& a, const Member& b) { return key_order(a.key, b.key) == 0; };
  if (std::adjacent_find(begin, end, same) != end) return false;

  // The members move through scratch_, which, like buffer_, keeps room past
  // what it holds for copy_words.
  size_t region = written() - members_at;
  if (scratch_.size() < region + 8) scratch_.resize(buffer_.size());
  std::memcpy(scratch_.data(), buffer_.data() + members_at, region);
  write_ = buffer_.data() + members_at;
  for (Member* m = begin; m < end; ++m) {
    if (m != begin) *write_++ = ',';
    size_t size = m->end - m->begin;
    size_t at = written();
    copy_words(write_, scratch_.data() + (m->begin - members_at), size);
    write_ += size;
    m->begin = at;
    m->end = at + size;
  }
  return true;
}

void JsonCanonicaliser::note_error_member(size_t first) {
  constexpr size_t kNameSize = sizeof("\"error\":") - 1;
  for (size_t i = first; i < members_.size(); ++i) {
    const Member& m = members_[i];
    if (m.key.size() == 5 && m.key == "error" && buffer_[m.begin + kNameSize] == '"') {
      result_.error_offset = m.begin + kNameSize;
      result_.error_size = m.end - m.begin - kNameSize;
    }
  }
}

}  // namespace tovira

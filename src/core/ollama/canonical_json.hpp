#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovira {

// What JsonCanonicaliser::append did.
struct CanonicalResult {
  // False: the text is not one JSON value this fast path handles, and `out`
  // is unchanged. It may still be valid JSON (a number with a fraction or an
  // exponent, an escape or invalid UTF-8 inside a key, duplicate keys, very
  // deep nesting, a byte order mark...): the general parser decides then.
  bool written = false;
  // When the value is an object with a string member "error": where that
  // member's value, a JSON string literal, lies inside `out` (size 0: none).
  size_t error_offset = 0;
  size_t error_size = 0;
};

// Appends to `out` what to_compact(parse_server_json(text)) gives: the one
// JSON value in `text` without insignificant white space, the members of
// every object in ascending byte order of their keys, invalid UTF-8 inside
// strings replaced. It works on the bytes without building a value, which
// makes it many times faster than parsing and dumping. Keeps its scratch
// space from call to call; one object per thread.
class JsonCanonicaliser {
 public:
  CanonicalResult append(std::string_view text, std::string& out);

 private:
  struct Member {
    std::string_view key;  // as sent: no escapes, valid UTF-8
    size_t begin = 0;      // "key":value inside buffer_
    size_t end = 0;
  };

  bool value(int depth);
  bool object(int depth);
  bool array(int depth);
  bool string_value();
  bool key(std::string_view& key);
  bool number();
  template <size_t N>
  bool word(const char (&word)[N]);
  bool copy_string(std::string_view& content, bool& escaped, bool& non_ascii);
  bool decode_string(std::string_view content);
  bool order_members(size_t first, size_t members_at);
  void note_error_member(size_t first);
  void skip_space();
  char peek() const { return at_ < end_ ? *at_ : '\0'; }
  size_t written() const { return static_cast<size_t>(write_ - buffer_.data()); }

  // Reading: the text between at_ and end_ is still to be read.
  const char* at_ = nullptr;
  const char* end_ = nullptr;
  // Writing: the output is built in buffer_, sized for the worst case up
  // front (an invalid byte becomes three), so that no write checks room.
  std::string buffer_;
  char* write_ = nullptr;
  CanonicalResult result_;
  std::vector<Member> members_;
  std::string scratch_;
  std::string repaired_;
};

}  // namespace tovira

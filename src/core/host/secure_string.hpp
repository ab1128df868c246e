#pragma once
#include <string.h>

#include <string>
#include <string_view>
#include <utility>

namespace tovira {

// Overwrites every byte a string's buffer holds (not only its length) with
// zeros and empties it, so that a key does not linger in freed memory.
inline void wipe_string(std::string& text) noexcept {
  explicit_bzero(text.data(), text.capacity());
  text.clear();
}

// Holds a secret (a provider key) and zeroes its bytes when it goes away,
// when it is overwritten and when it is moved from. Copies are wiped the same
// way. Never print one; hand out its bytes only to build a request.
class SecureString {
 public:
  SecureString() = default;
  explicit SecureString(std::string_view text) { assign(text); }
  // Takes the buffer of a string that held the secret and wipes what the
  // moved-from string may still keep (short strings live inside the object).
  explicit SecureString(std::string&& text) noexcept : text_(std::move(text)) { wipe_string(text); }
  SecureString(const SecureString& other) { assign(other.view()); }
  SecureString(SecureString&& other) noexcept : text_(std::move(other.text_)) {
    wipe_string(other.text_);
  }
  SecureString& operator=(const SecureString& other) {
    if (this != &other) {
      wipe_string(text_);
      assign(other.view());
    }
    return *this;
  }
  SecureString& operator=(SecureString&& other) noexcept {
    if (this != &other) {
      wipe_string(text_);
      text_ = std::move(other.text_);
      wipe_string(other.text_);
    }
    return *this;
  }
  ~SecureString() { wipe_string(text_); }

  std::string_view view() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }

 private:
  // One allocation of the final size, so no partial copy is left behind.
  void assign(std::string_view text) {
    text_.reserve(text.size());
    text_.assign(text);
  }

  std::string text_;
};

}  // namespace tovira

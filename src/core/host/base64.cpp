#include "core/host/base64.hpp"

#include "core/host/command_error.hpp"

namespace tovira {
namespace {

int sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

[[noreturn]] void invalid(const char* what, unsigned char symbol, size_t offset) {
  throw CommandError(std::string(what) + " " + std::to_string(symbol) + ", offset " +
                     std::to_string(offset) + ".");
}

// Where the padding starts; every symbol before it must be in the alphabet
// and only "=" may follow it, at most two of them.
size_t padding_start(std::string_view text) {
  size_t pad = text.find('=');
  if (pad == std::string_view::npos) pad = text.size();
  for (size_t i = 0; i < pad; ++i) {
    if (sextet(static_cast<unsigned char>(text[i])) < 0) {
      invalid("Invalid symbol", static_cast<unsigned char>(text[i]), i);
    }
  }
  for (size_t i = pad; i < text.size(); ++i) {
    if (text[i] != '=') invalid("Invalid symbol", static_cast<unsigned char>(text[i]), i);
  }
  if (text.size() % 4 != 0) throw CommandError("Invalid input length.");
  if (text.size() - pad > 2 || (text.size() - pad > 0 && pad % 4 < 2)) {
    throw CommandError("Invalid padding.");
  }
  return pad;
}

}  // namespace

std::string decode_base64(std::string_view text) {
  size_t pad = padding_start(text);
  std::string bytes;
  bytes.reserve(pad / 4 * 3 + 2);
  unsigned bits = 0;
  int bit_count = 0;
  for (size_t i = 0; i < pad; ++i) {
    bits = (bits << 6) | static_cast<unsigned>(sextet(static_cast<unsigned char>(text[i])));
    bit_count += 6;
    if (bit_count >= 8) {
      bit_count -= 8;
      bytes.push_back(static_cast<char>((bits >> bit_count) & 0xff));
    }
  }
  // The bits left over after the last whole byte must be zero, or two texts
  // would decode to the same bytes.
  if (bit_count > 0 && (bits & ((1u << bit_count) - 1)) != 0) {
    invalid("Invalid last symbol", static_cast<unsigned char>(text[pad - 1]), pad - 1);
  }
  return bytes;
}

}  // namespace tovira

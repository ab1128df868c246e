#pragma once
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tovira {

// Bytes that end a plain run inside a JSON string: quote, backslash, control
// characters and every byte of a multi-byte sequence.
inline constexpr std::array<bool, 256> kJsonStringStops = [] {
  std::array<bool, 256> stops{};
  for (int c = 0; c < 256; ++c) stops[c] = c < 0x20 || c >= 0x80 || c == '"' || c == '\\';
  return stops;
}();

// Where the first quote, backslash, control character or byte of a
// multi-byte sequence lies among eight bytes read from memory (8: none), so
// that plain runs of a string are copied a word at a time. Each test flags
// its first match exactly (borrows only run upwards), which is all that is
// needed here.
inline int first_string_stop(uint64_t bytes) {
  constexpr uint64_t kOnes = 0x0101010101010101;
  constexpr uint64_t kHigh = 0x8080808080808080;
  auto zero_bytes = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
  uint64_t stops = (bytes & kHigh) | ((bytes - kOnes * 0x20) & ~bytes & kHigh) |
                   zero_bytes(bytes ^ (kOnes * '"')) | zero_bytes(bytes ^ (kOnes * '\\'));
  if (stops == 0) return 8;
  if constexpr (std::endian::native == std::endian::little) return std::countr_zero(stops) / 8;
  unsigned char in_order[8];
  std::memcpy(in_order, &bytes, 8);
  int at = 0;
  while (!kJsonStringStops[in_order[at]]) ++at;
  return at;
}

// The code point of the escape after a backslash at content[at - 1] (a JSON
// string's text as sent); moves `at` past it. -1 for an escape the grammar
// does not allow, a lone surrogate among them.
long decode_json_escape(std::string_view content, size_t& at);

}  // namespace tovira

#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace tovira::fuzz {

// Stops the run with a message; libFuzzer records the input that led here
// as a crash, like any sanitizer report.
[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

inline std::string_view as_text(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Calls on_chunk with consecutive pieces of `text` whose sizes follow a
// pattern picked by `seed`, so that a record or a line is cut at varied
// places (inside a multi-byte character, between "\r" and "\n"...) while the
// corpus files stay plain text. Seed kWhole: the text in one piece.
constexpr size_t kWhole = static_cast<size_t>(-1);

template <typename OnChunk>
void in_pieces(std::string_view text, size_t seed, OnChunk&& on_chunk) {
  if (seed == kWhole) {
    on_chunk(text);
    return;
  }
  static constexpr size_t kSizes[] = {1, 2, 3, 5, 7, 11, 64, 4096};
  size_t turn = seed;
  while (!text.empty()) {
    size_t size = kSizes[turn++ % std::size(kSizes)];
    on_chunk(text.substr(0, size));
    text.remove_prefix(text.size() < size ? text.size() : size);
  }
}

}  // namespace tovira::fuzz

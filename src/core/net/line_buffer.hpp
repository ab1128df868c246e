#pragma once
#include <cstring>
#include <string>
#include <string_view>

namespace tovira {

// Cuts a byte stream into lines at each line feed (byte 10). It keeps only
// the bytes after the last line feed seen, and each chunk is scanned once,
// so a long stream costs time in proportion to its length.
class LineBuffer {
 public:
  // Calls on_line(std::string_view) for every line this chunk completes, in
  // order, without the line feed. A line that lies wholly inside the chunk
  // is handed over without being copied.
  template <typename OnLine>
  void feed(std::string_view chunk, OnLine&& on_line) {
    size_t pos = 0;
    while (pos < chunk.size()) {
      const void* hit = std::memchr(chunk.data() + pos, '\n', chunk.size() - pos);
      if (!hit) break;
      size_t feed_at = static_cast<size_t>(static_cast<const char*>(hit) - chunk.data());
      std::string_view piece = chunk.substr(pos, feed_at - pos);
      if (partial_.empty()) {
        on_line(piece);
      } else {
        partial_.append(piece);
        on_line(std::string_view(partial_));
        partial_.clear();
      }
      pos = feed_at + 1;
    }
    partial_.append(chunk.substr(pos));
  }

  // The bytes received after the last line feed.
  const std::string& rest() const { return partial_; }

 private:
  std::string partial_;
};

}  // namespace tovira

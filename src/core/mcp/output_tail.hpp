#pragma once
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace tovira::mcp {

// The last lines a server wrote to its standard error, for the status view.
// Bounded both ways: at most kLines lines of at most kLineBytes bytes each,
// so a server that floods its error output costs a few kilobytes.
class OutputTail {
 public:
  static constexpr std::size_t kLines = 20;
  static constexpr std::size_t kLineBytes = 400;

  void feed(std::string_view chunk);
  std::vector<std::string> lines() const;

 private:
  void push(std::string line);

  mutable std::mutex mutex_;
  std::deque<std::string> lines_;
  std::string partial_;
};

}  // namespace tovira::mcp

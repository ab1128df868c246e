/*
 * Gathers error output that arrives in chunks into whole lines, keeping the unfinished one in
 * partial_ for the next chunk.
 */
#include "core/mcp/output_tail.hpp"

#include "core/text/utf8.hpp"

namespace tovira::mcp {

void OutputTail::feed(std::string_view chunk) {
  std::lock_guard lock(mutex_);
  for (char c : chunk) {
    if (c == '\n') {
      push(std::move(partial_));
      partial_.clear();
    } else if (partial_.size() < kLineBytes) {
      partial_.push_back(c);
    }
  }
}

std::vector<std::string> OutputTail::lines() const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out(lines_.begin(), lines_.end());
  if (!partial_.empty()) out.push_back(replace_invalid_utf8(partial_));
  // Twenty stored lines and an unfinished one make 21, so the oldest goes.
  if (out.size() > kLines) out.erase(out.begin());
  return out;
}

void OutputTail::push(std::string line) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.empty()) return;
  // The cut at kLineBytes can split a character.
  lines_.push_back(replace_invalid_utf8(line));
  if (lines_.size() > kLines) lines_.pop_front();
}

}  // namespace tovira::mcp

/*
 * Turns raw chunks into events: feed cuts them into lines, and line gathers fields in event_ until
 * a blank line hands it to the callback and starts afresh. Unfinished lines and events are kept
 * between calls, so a chunk may end anywhere. The last id and the retry delay outlive the event
 * that set them. Once overflow_ is set nothing clears it, and later calls to feed return false at
 * once.
 */
#include "core/net/sse_reader.hpp"

namespace tovira {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
// Longer than any delay a person would wait for; ignores nonsense values.
constexpr long kMaxRetryMs = 24L * 3600 * 1000;

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

bool SseReader::feed(std::string_view chunk, const std::function<void(SseEvent&)>& on_event) {
  if (overflow_) return false;
  lines_.feed(chunk, [&](std::string_view text) {
    // The line buffer goes on through the chunk after an overflow, so its remaining lines are
    // dropped here.
    if (overflow_) return;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    line(text, on_event);
  });
  if (lines_.rest().size() > max_event_bytes_) overflow_ = true;
  return !overflow_;
}

void SseReader::line(std::string_view text, const std::function<void(SseEvent&)>& on_event) {
  if (first_line_) {
    first_line_ = false;
    if (text.starts_with(kBom)) text.remove_prefix(kBom.size());
  }
  if (text.size() > max_event_bytes_) {
    overflow_ = true;
    return;
  }
  if (text.empty()) {
    // An empty "data:" line still makes an event, so the flag decides, not the text.
    if (has_data_) on_event(event_);
    event_ = SseEvent{};
    has_data_ = false;
    return;
  }
  if (text.front() == ':') return;  // a comment
  size_t colon = text.find(':');
  std::string_view field = text.substr(0, colon);
  std::string_view value =
      colon == std::string_view::npos ? std::string_view() : text.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (field == "data") {
    if (has_data_) event_.data.push_back('\n');
    if (event_.data.size() + value.size() > max_event_bytes_) {
      overflow_ = true;
      return;
    }
    event_.data.append(value);
    has_data_ = true;
  } else if (field == "event") {
    event_.type = value.empty() ? std::string("message") : std::string(value);
  } else if (field == "id") {
    // An id goes back in a header: one that could end it is not kept.
    if (value.find_first_of(std::string_view("\0\r", 2)) != std::string_view::npos) return;
    event_.id = std::string(value);
    last_id_ = event_.id;
  } else if (field == "retry") {
    // Nine digits reach 999999999 at most, which fits even a 32-bit long, so stol cannot throw.
    if (!all_digits(value) || value.size() > 9) return;
    long ms = std::stol(std::string(value));
    if (ms <= kMaxRetryMs) retry_ms_ = ms;
  }
}

}  // namespace tovira

#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/line_buffer.hpp"

namespace tovira {

// One event of a server-sent-event stream.
struct SseEvent {
  std::string type = "message";   // the "event:" field, "message" when absent
  std::string data;               // the "data:" lines joined by line feeds
  std::optional<std::string> id;  // the "id:" field of this event, when it had one
};

// Reads a server-sent-event body in chunks as they arrive, with the field
// rules of the format: "data", "event", "id" and "retry" lines, comments and
// unknown fields ignored, a blank line ending each event, an event without
// data dispatched to nobody (but its id kept). Lines end with LF or CRLF;
// an id holding a CR or a NUL is not kept.
class SseReader {
 public:
  explicit SseReader(std::size_t max_event_bytes) : max_event_bytes_(max_event_bytes) {}

  // Calls on_event for every event the chunk completes. False when an event
  // (or a line) grew past the limit; the reader then takes nothing more.
  bool feed(std::string_view chunk, const std::function<void(SseEvent&)>& on_event);

  // The last event id the stream set ("" once a blank id cleared it).
  const std::optional<std::string>& last_event_id() const { return last_id_; }
  // The reconnection delay the stream asked for, in milliseconds.
  std::optional<long> retry_ms() const { return retry_ms_; }

 private:
  void line(std::string_view text, const std::function<void(SseEvent&)>& on_event);

  std::size_t max_event_bytes_;
  LineBuffer lines_;
  SseEvent event_;
  bool has_data_ = false;
  bool first_line_ = true;
  bool overflow_ = false;
  std::optional<std::string> last_id_;
  std::optional<long> retry_ms_;
};

}  // namespace tovira

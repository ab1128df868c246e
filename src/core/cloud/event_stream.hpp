#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/net/line_buffer.hpp"

namespace tovira {

// What one line of a server-sent-event body means to the relay.
struct EventLine {
  enum class Kind { kIgnored, kEvent, kDone, kError };
  Kind kind = Kind::kIgnored;
  std::string data;   // kEvent: the event as compact JSON (see RelayRecord)
  std::string error;  // kError: the provider's message
};

// Reads one line (without its line feed): only "data:" lines count; "[DONE]"
// ends the stream; JSON with an "error" member ends it with `error.message`
// or "Error del proveedor"; other JSON is an event, passed on as it came
// when the pass-through check allows; anything else is ignored.
EventLine read_event_line(std::string_view raw_line);

// How a stream's content ended it: cleanly ("[DONE]") or with an error event.
struct StreamEnd {
  std::optional<std::string> error;
};

// Cuts a server-sent-event body into lines as chunks arrive and hands every
// JSON event on at once, as compact JSON text. Bytes after the last line
// feed wait for more.
class EventStreamReader {
 public:
  // Returns the end once a line has ended the stream; later lines of the
  // chunk (and later chunks) are never looked at.
  std::optional<StreamEnd> feed(std::string_view chunk,
                                const std::function<void(std::string_view)>& on_event);

 private:
  LineBuffer lines_;
  std::optional<StreamEnd> end_;
};

}  // namespace tovira

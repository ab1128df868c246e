#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/net/failure_kind.hpp"

namespace tovira {

// Where native code sends events for the page. Implementations must accept
// calls from any thread and keep the order of calls made from one thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const json& payload) = 0;
  // The same event with its payload already as compact JSON text, members in
  // any order (the page reads them by name). Sinks that send text
  // pass it on untouched; this default parses it back for sinks that keep
  // values.
  virtual void emit_compact(const std::string& event, std::string_view payload) {
    emit(event, json::parse(payload));
  }
  // Several events of one kind at once, in order: `payloads` holds compact
  // payloads as above, each followed by a line feed (compact JSON has none
  // of its own). Sinks that write text can hand them on in one piece.
  virtual void emit_compact_lines(const std::string& event, std::string_view payloads);
};

// The "stream" event: all four fields always present, null where unused.
// `data` is taken by value so that a caller done with its record can move it in.
// A last payload whose error has a known kind carries it too ("kind" and,
// for an HTTP status, "status"), as a call's error answer does.
void emit_stream(EventSink& sink, const std::string& id, json data, bool done,
                 const std::optional<std::string>& error, const FailureKind& kind = {});

inline void emit_progress(EventSink& sink, const std::string& id, json data) {
  emit_stream(sink, id, std::move(data), false, std::nullopt);
}

inline void emit_last(EventSink& sink, const std::string& id,
                      const std::optional<std::string>& error) {
  emit_stream(sink, id, nullptr, true, error);
}

inline void emit_last(EventSink& sink, const std::string& id,
                      const std::optional<Failure>& failure) {
  if (!failure) return emit_stream(sink, id, nullptr, true, std::nullopt);
  emit_stream(sink, id, nullptr, true, failure->text, failure->kind);
}

// Progress payloads of one id, built as text around data that is already
// compact JSON (a record as the server sent it, or rebuilt), and
// handed to the sink together: the records of one chunk of a reply leave at
// once, in one piece.
class ProgressBatch {
 public:
  explicit ProgressBatch(const std::string& id);
  // Adds a payload around `data`, one compact JSON value.
  void add(std::string_view data);
  // Emits every completed payload, in order, and empties the batch.
  void emit(EventSink& sink);

 private:
  std::string text_;
  std::string tail_;
};

}  // namespace tovira

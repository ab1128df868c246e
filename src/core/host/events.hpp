#pragma once
#include <optional>
#include <string>

#include "core/json.hpp"

namespace tovira {

// Where native code sends events for the page. Implementations must accept
// calls from any thread and keep the order of calls made from one thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(const std::string& event, const json& payload) = 0;
};

// The "stream" event: all four fields always present, null where unused.
// `data` is taken by value so that a caller done with its record can move it in.
void emit_stream(EventSink& sink, const std::string& id, json data, bool done,
                 const std::optional<std::string>& error);

inline void emit_progress(EventSink& sink, const std::string& id, json data) {
  emit_stream(sink, id, std::move(data), false, std::nullopt);
}

inline void emit_last(EventSink& sink, const std::string& id,
                      const std::optional<std::string>& error) {
  emit_stream(sink, id, nullptr, true, error);
}

}  // namespace tovira

#include "core/host/events.hpp"

namespace tovira {

void emit_stream(EventSink& sink, const std::string& id, json data, bool done,
                 const std::optional<std::string>& error) {
  json payload = json::object();
  payload["id"] = id;
  payload["data"] = std::move(data);
  payload["done"] = done;
  payload["error"] = error ? json(*error) : json(nullptr);
  try {
    sink.emit("stream", payload);
  } catch (...) {
    // A failure to deliver an event is ignored by every emitter.
  }
}

}  // namespace tovira

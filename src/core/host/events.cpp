/*
 * Wraps stream data in the page's payload shape by two routes: emit_stream builds a json value,
 * while ProgressBatch joins text around data that is already compact. The batch ends each payload
 * with the line feed that emit_compact_lines splits on. Both routes swallow what the sink throws.
 */
#include "core/host/events.hpp"

#include "core/host/command_error.hpp"

namespace tovira {
namespace {

const std::string kStreamEvent = "stream";
constexpr std::string_view kProgressHead = "{\"data\":";

}  // namespace

void emit_stream(EventSink& sink, const std::string& id, json data, bool done,
                 const std::optional<std::string>& error, const FailureKind& kind) {
  json payload = json::object();
  payload["id"] = id;
  payload["data"] = std::move(data);
  payload["done"] = done;
  payload["error"] = error ? json(*error) : json(nullptr);
  if (error) put_kind(payload, kind);
  try {
    sink.emit(kStreamEvent, payload);
  } catch (...) {
    // A failure to deliver an event is ignored by every emitter.
  }
}

void EventSink::emit_compact_lines(const std::string& event, std::string_view payloads) {
  while (!payloads.empty()) {
    size_t feed = payloads.find('\n');
    // With no feed left, substr(0, npos) takes the rest, so an unterminated last payload still
    // goes out.
    emit_compact(event, payloads.substr(0, feed));
    if (feed == std::string_view::npos) break;
    payloads.remove_prefix(feed + 1);
  }
}

ProgressBatch::ProgressBatch(const std::string& id)
    : tail_(",\"done\":false,\"error\":null,\"id\":" + to_compact(json(id)) + "}\n") {}

void ProgressBatch::add(std::string_view data) {
  text_.append(kProgressHead);
  text_.append(data);
  text_.append(tail_);
}

void ProgressBatch::emit(EventSink& sink) {
  if (text_.empty()) return;
  try {
    sink.emit_compact_lines(kStreamEvent, text_);
  } catch (...) {
    // A failure to deliver an event is ignored by every emitter.
  }
  // Runs after a throw too, so a failed batch is not sent again with the next one.
  text_.clear();
}

}  // namespace tovira

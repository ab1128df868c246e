/*
 * Decodes a server-sent-event body: feed passes chunks to a line buffer, read_event_line
 * classifies each line that comes out, and events go straight to the callback. A done or error
 * line sets end_, which stays set for the reader's life, so a new stream needs a new reader.
 */
#include "core/cloud/event_stream.hpp"

#include "core/json/json.hpp"
#include "core/json/relay_record.hpp"
#include "core/text/unicode_text.hpp"
#include "core/text/utf8.hpp"

namespace tovira {
namespace {

constexpr std::string_view kDataField = "data:";

// A message with nothing to read (empty or only spaces) would leave the
// person with a blank error, so it counts as no message at all.
std::string error_event_message(const json& error) {
  if (error.is_object()) {
    auto message = error.find("message");
    if (message != error.end() && message->is_string()) {
      const auto& text = message->get_ref<const std::string&>();
      if (!trim_unicode_space(text).empty()) return text;
    }
  }
  return "Error del proveedor";
}

}  // namespace

EventLine read_event_line(std::string_view raw_line) {
  // Bytes are repaired per line, not per chunk, so a character split across two chunks is whole
  // again before this runs.
  std::string decoded = replace_invalid_utf8(raw_line);
  std::string_view line = trim_unicode_space(decoded);
  if (!line.starts_with(kDataField)) return {};  // comments, other fields, blank lines
  std::string_view payload = trim_unicode_space(line.substr(kDataField.size()));
  if (payload == "[DONE]") return {EventLine::Kind::kDone, {}, {}};
  RelayRecordReader reader;
  std::optional<RelayRecord> event = reader.read(payload);
  if (!event) return {};
  if (!event->error.empty()) {
    return {EventLine::Kind::kError, {}, error_event_message(json::parse(event->error))};
  }
  return {EventLine::Kind::kEvent, std::string(event->text), {}};
}

std::optional<StreamEnd> EventStreamReader::feed(
    std::string_view chunk, const std::function<void(std::string_view)>& on_event) {
  if (end_) return end_;
  lines_.feed(chunk, [&](std::string_view raw_line) {
    // The buffer may still hand over lines left in this chunk; this drops them.
    if (end_) return;
    EventLine line = read_event_line(raw_line);
    switch (line.kind) {
      case EventLine::Kind::kEvent:
        // The view points into this local line, so the callback must copy what it keeps.
        on_event(line.data);
        break;
      case EventLine::Kind::kDone:
        end_ = StreamEnd{};
        break;
      case EventLine::Kind::kError:
        end_ = StreamEnd{std::move(line.error)};
        break;
      case EventLine::Kind::kIgnored:
        break;
    }
  });
  return end_;
}

}  // namespace tovira

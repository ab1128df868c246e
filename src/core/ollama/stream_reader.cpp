#include "core/ollama/stream_reader.hpp"

#include "core/ollama/reply_text.hpp"

namespace tovira {

void StreamReader::on_chunk(std::string_view chunk) {
  lines_.feed(chunk, [this](std::string_view line) { on_line(line); });
}

void StreamReader::on_line(std::string_view line) {
  json record = parse_server_json(line);
  if (record.is_discarded()) return;
  if (const std::string* error = error_member(record)) {
    pending_error_ = *error;
    return;
  }
  emit_progress(sink_, id_, std::move(record));
}

void StreamReader::finish() {
  if (!lines_.rest().empty()) {
    json record = parse_server_json(lines_.rest());
    if (!record.is_discarded()) emit_progress(sink_, id_, std::move(record));
  }
  emit_last(sink_, id_, pending_error_);
}

}  // namespace tovira

/*
 * Passes body chunks through the line buffer, batches the records for the sink and holds an error
 * back until finish.
 */
#include "core/ollama/stream_reader.hpp"

namespace tovira {

void StreamReader::on_chunk(std::string_view chunk) {
  lines_.feed(chunk, [this](std::string_view line) { on_line(line); });
  batch_.emit(sink_);
}

void StreamReader::on_line(std::string_view line) {
  std::optional<RelayRecord> record = records_.read(line);
  if (!record) return;
  if (std::optional<std::string> error = error_text(*record)) {
    // A later error record replaces this one, and reading goes on, so records after it are still
    // emitted.
    pending_error_ = Failure{std::move(*error), {}};
  } else {
    batch_.add(record->text);
  }
}

void StreamReader::finish() {
  if (!lines_.rest().empty()) {
    if (std::optional<RelayRecord> record = records_.read(lines_.rest())) {
      batch_.add(record->text);
    }
  }
  batch_.emit(sink_);
  emit_last(sink_, id_, pending_error_);
}

}  // namespace tovira

#include "core/ollama/stream_reader.hpp"

#include "core/ollama/compact_json.hpp"
#include "core/ollama/reply_text.hpp"

namespace tovira {

void StreamReader::on_chunk(std::string_view chunk) {
  lines_.feed(chunk, [this](std::string_view line) { on_line(line); });
  batch_.emit(sink_);
}

bool StreamReader::add_payload(std::string_view record, std::optional<std::string>& error) {
  size_t from = batch_.begin();
  std::string& text = batch_.text();
  // Ollama's records are compact already: checked in one pass, they go on
  // as they came, member order included.
  CompactCheck as_is = check_compact_json(record);
  if (as_is.accepted) {
    if (as_is.error_size > 0) {
      error = json::parse(record.substr(as_is.error_offset, as_is.error_size)).get<std::string>();
    }
    text.append(record);
    batch_.end();
    return true;
  }
  CanonicalResult fast = canonical_.append(record, text);
  if (fast.written) {
    if (fast.error_size > 0) {
      error = json::parse(std::string_view(text).substr(fast.error_offset, fast.error_size))
                  .get<std::string>();
    }
  } else {
    // What the quick path leaves aside (numbers with fractions, escaped
    // keys, invalid lines...) goes through the general parser.
    json value = parse_server_json(record);
    if (value.is_discarded()) {
      batch_.drop(from);
      return false;
    }
    if (const std::string* member = error_member(value)) error = *member;
    text += to_compact(value);
  }
  batch_.end();
  return true;
}

void StreamReader::on_line(std::string_view line) {
  size_t from = batch_.text().size();
  std::optional<std::string> error;
  if (!add_payload(line, error)) return;
  if (error) {
    batch_.drop(from);
    pending_error_ = Failure{std::move(*error), {}};
  }
}

void StreamReader::finish() {
  std::optional<std::string> ignored;
  if (!lines_.rest().empty()) add_payload(lines_.rest(), ignored);
  batch_.emit(sink_);
  emit_last(sink_, id_, pending_error_);
}

}  // namespace tovira

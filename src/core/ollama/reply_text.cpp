#include "core/ollama/reply_text.hpp"

#include "core/host/command_error.hpp"
#include "core/json/json_depth.hpp"
#include "core/json/relay_record.hpp"
#include "core/text/utf8.hpp"

namespace tovira {

std::string failure_status_message(std::string_view body) {
  RelayRecordReader reader;
  if (std::optional<RelayRecord> record = reader.read(body)) {
    if (std::optional<std::string> error = error_text(*record)) return *std::move(error);
  }
  return replace_invalid_utf8(body);
}

json api_reply_value(std::string_view body) {
  if (body.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos) return nullptr;
  json whole = parse_server_json(body);
  if (!whole.is_discarded()) return whole;
  // Several records: the last line that parses wins. A carriage return
  // before a line feed is whitespace to the parser, so it needs no stripping.
  size_t end = body.size();
  while (true) {
    size_t feed = end == 0 ? std::string_view::npos : body.rfind('\n', end - 1);
    size_t start = feed == std::string_view::npos ? 0 : feed + 1;
    json line = parse_server_json(body.substr(start, end - start));
    if (!line.is_discarded()) return line;
    if (feed == std::string_view::npos) break;
    end = feed;
  }
  throw CommandError("Respuesta no válida de Ollama");
}

}  // namespace tovira

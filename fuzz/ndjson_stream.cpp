// Bytes a local Ollama server could send as an NDJSON reply: cut into lines,
// each record put through the pass-through check and the record reader and
// both checked against the general parser (by value: a rebuilt record's
// members come in another order), then the whole reply read as the
// `stream` relay reads it.
#include <optional>
#include <string>
#include <vector>

#include "core/host/events.hpp"
#include "core/json/json_depth.hpp"
#include "core/json/pass_through.hpp"
#include "core/json/relay_record.hpp"
#include "core/net/line_buffer.hpp"
#include "core/ollama/stream_reader.hpp"
#include "fuzz_support.hpp"

namespace {

using tovira::json;
using tovira::fuzz::check;

struct Lines {
  std::vector<std::string> complete;
  std::string rest;
};

Lines split(std::string_view text, size_t seed) {
  tovira::LineBuffer buffer;
  Lines lines;
  tovira::fuzz::in_pieces(text, seed, [&](std::string_view chunk) {
    buffer.feed(chunk, [&](std::string_view line) { lines.complete.emplace_back(line); });
  });
  lines.rest = buffer.rest();
  return lines;
}

// However the bytes arrive, the same lines come out, and they and the rest
// put back together with line feeds are the input.
std::vector<std::string> check_lines(std::string_view text) {
  Lines whole = split(text, tovira::fuzz::kWhole);
  Lines cut = split(text, text.size());
  check(whole.complete == cut.complete && whole.rest == cut.rest, "lines depend on chunking");
  std::string joined;
  for (const std::string& line : whole.complete) {
    check(line.find('\n') == std::string::npos, "line holds a line feed");
    joined += line + '\n';
  }
  check(joined + whole.rest == text, "lines do not rebuild the input");
  whole.complete.push_back(whole.rest);
  return whole.complete;
}

// What the general parser says the record's "error" member is (the last
// one, as it keeps them).
std::optional<json> parser_error(const json& record) {
  if (!record.is_object() || !record.contains("error")) return std::nullopt;
  return record["error"];
}

std::optional<json> error_value(std::string_view error_text) {
  if (error_text.empty()) return std::nullopt;
  return json::parse(error_text);
}

// A record the check lets through as it came must be read by the general
// parser the same way, with the same `error` member; what the reader passes
// on, as it came or rebuilt, must read as the parser's value.
void check_record(tovira::RelayRecordReader& reader, std::string_view record) {
  tovira::PassThrough as_is = tovira::check_pass_through(record);
  json parsed = tovira::parse_server_json(record);
  std::optional<tovira::RelayRecord> read = reader.read(record);
  check(read.has_value() == !parsed.is_discarded(), "reader and parser disagree on a record");
  if (read) {
    check(json::parse(read->text, nullptr, false) == parsed, "relayed text means something else");
    check(read->text.find_first_of("\r\n") == std::string_view::npos, "relayed text spans lines");
    check(error_value(read->error) == parser_error(parsed), "error member missed or invented");
  }
  if (!as_is.accepted) {
    check(as_is.error.empty(), "refused record has an error member");
    return;
  }
  check(!parsed.is_discarded(), "pass-through accepted what the parser refuses");
  check(json::parse(record, nullptr, false) == parsed, "pass-through text means something else");
  check(read && read->text.data() == record.data(), "accepted record not passed as it came");
}

// What the relay must send for these lines (the last one is the rest after
// the last line feed): the data of every complete record that parses, but
// one with a text `error` member, which becomes the error of the end; then
// the rest, when it parses, whatever its members.
struct Stream {
  std::vector<json> data;
  std::optional<std::string> error;
  int ends = 0;
};

Stream expected_stream(const std::vector<std::string>& lines) {
  Stream stream;
  for (size_t i = 0; i < lines.size(); ++i) {
    json record = tovira::parse_server_json(lines[i]);
    if (record.is_discarded()) continue;
    std::optional<json> error = parser_error(record);
    if (error && error->is_string() && i + 1 < lines.size()) {
      stream.error = error->get<std::string>();
    } else {
      stream.data.push_back(std::move(record));
    }
  }
  stream.ends = 1;
  return stream;
}

// Keeps what the relay sends, checking that every progress payload is one
// line of JSON: the page gets it as is.
class RecordingSink : public tovira::EventSink {
 public:
  void emit(const std::string& event, const json& payload) override {
    check(event == "stream" && payload.at("id") == "f", "not a stream payload of this id");
    check(payload.at("done") == true, "progress payload not sent as text");
    ++sent.ends;
    if (payload.at("error").is_string()) sent.error = payload["error"].get<std::string>();
  }
  void emit_compact(const std::string& event, std::string_view payload) override {
    json value = json::parse(payload);
    check(payload.find('\n') == std::string_view::npos, "payload spans lines");
    check(event == "stream" && value.at("id") == "f" && value.at("done") == false &&
              value.at("error").is_null(),
          "wrong progress payload");
    sent.data.push_back(value.at("data"));
  }
  Stream sent;
};

void check_stream(std::string_view text, const std::vector<std::string>& lines) {
  RecordingSink sink;
  tovira::StreamReader reader(sink, "f");
  tovira::fuzz::in_pieces(text, text.size() / 3,
                          [&](std::string_view chunk) { reader.on_chunk(chunk); });
  reader.finish();
  Stream expected = expected_stream(lines);
  check(sink.sent.ends == 1, "stream did not end exactly once");
  check(sink.sent.data == expected.data, "records lost, added or changed");
  check(sink.sent.error == expected.error, "wrong error at the end");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text = tovira::fuzz::as_text(data, size);
  tovira::RelayRecordReader reader;
  std::vector<std::string> lines = check_lines(text);
  for (const std::string& line : lines) check_record(reader, line);
  check_stream(text, lines);
  return 0;
}

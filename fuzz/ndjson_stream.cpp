// Bytes a local Ollama server could send as an NDJSON reply: cut into lines,
// each record put through the pass-through check and the quick canonical
// path and both checked against the general parser, then the whole reply
// read as the `stream` relay reads it.
#include <optional>
#include <string>
#include <vector>

#include "core/host/events.hpp"
#include "core/net/line_buffer.hpp"
#include "core/ollama/canonical_json.hpp"
#include "core/ollama/compact_json.hpp"
#include "core/ollama/reply_text.hpp"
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

// The quick path must write exactly what parse + dump writes whenever it
// writes anything, and must point at the same `error` member.
void check_canonical(tovira::JsonCanonicaliser& canonical, std::string_view record) {
  const std::string before = "{\"data\":";
  std::string out = before;
  tovira::CanonicalResult result = canonical.append(record, out);
  if (!result.written) {
    check(out == before, "refused record changed the output");
    return;
  }
  json parsed = tovira::parse_server_json(record);
  check(!parsed.is_discarded(), "quick path accepted what the parser refuses");
  check(out.substr(before.size()) == tovira::to_compact(parsed), "quick path differs from dump");
  const std::string* error = tovira::error_member(parsed);
  check((error != nullptr) == (result.error_size > 0), "error member missed or invented");
  if (error) {
    check(result.error_offset >= before.size() && result.error_offset < out.size(),
          "error member outside the output");
    json literal = json::parse(out.substr(result.error_offset, result.error_size));
    check(literal.is_string() && literal.get<std::string>() == *error, "wrong error member");
  }
}

// A record the check lets through as it came must be read by the general
// parser the same way, with the same `error` member.
void check_as_is(std::string_view record) {
  tovira::CompactCheck as_is = tovira::check_compact_json(record);
  if (!as_is.accepted) {
    check(as_is.error_size == 0, "refused record has an error member");
    return;
  }
  json parsed = tovira::parse_server_json(record);
  check(!parsed.is_discarded(), "pass-through accepted what the parser refuses");
  check(json::parse(record, nullptr, false) == parsed, "pass-through text means something else");
  const std::string* error = tovira::error_member(parsed);
  check((error != nullptr) == (as_is.error_size > 0),
        "pass-through error member missed or invented");
  if (error) {
    json literal = json::parse(record.substr(as_is.error_offset, as_is.error_size));
    check(literal.is_string() && literal.get<std::string>() == *error, "wrong pass-through error");
  }
}

// What the relay must send for these lines (the last one is the rest after
// the last line feed): the data of every complete record that parses, but
// one with a text `error` member, which becomes the error of the end; then
// the rest, when it parses, whatever its members.
struct Stream {
  std::vector<std::string> data;
  std::optional<std::string> error;
  int ends = 0;
};

Stream expected_stream(const std::vector<std::string>& lines) {
  Stream stream;
  for (size_t i = 0; i < lines.size(); ++i) {
    json record = tovira::parse_server_json(lines[i]);
    if (record.is_discarded()) continue;
    const std::string* error = tovira::error_member(record);
    if (error && i + 1 < lines.size()) {
      stream.error = *error;
    } else {
      stream.data.push_back(tovira::to_compact(record));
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
    sent.data.push_back(tovira::to_compact(value.at("data")));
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
  tovira::JsonCanonicaliser canonical;
  std::vector<std::string> lines = check_lines(text);
  for (const std::string& line : lines) {
    check_as_is(line);
    check_canonical(canonical, line);
  }
  check_stream(text, lines);
  return 0;
}

// Bytes a cloud provider could send as a server-sent-event body, read as
// the `cloud_stream` relay reads them.
#include <optional>
#include <string>
#include <vector>

#include "core/cloud/event_stream.hpp"
#include "core/json/json.hpp"
#include "core/text/utf8.hpp"
#include "fuzz_support.hpp"

namespace {

using tovira::json;
using tovira::fuzz::check;

// Stands for one reading of a body, so that readings cut in different ways can be compared; end
// stays empty while the reader has reported none.
struct Outcome {
  std::vector<std::string> events;
  std::optional<tovira::StreamEnd> end;
};

Outcome read_body(std::string_view body, size_t seed) {
  tovira::EventStreamReader reader;
  Outcome outcome;
  auto on_event = [&](std::string_view event) {
    // outcome.end is set only after feed returns, so this trips on an event from a chunk later
    // than the one that ended the stream.
    check(!outcome.end, "event after the end");
    // Whatever reaches the page is one line of JSON, valid UTF-8 already.
    check(tovira::is_valid_utf8(event), "event is not UTF-8");
    check(event.find_first_of("\r\n") == std::string_view::npos, "event spans lines");
    check(json::accept(event), "event is not JSON");
    outcome.events.emplace_back(event);
  };
  tovira::fuzz::in_pieces(body, seed, [&](std::string_view chunk) {
    std::optional<tovira::StreamEnd> end = reader.feed(chunk, on_event);
    // Feeding goes on past the end: every later chunk must report an end again, with the same
    // error.
    if (outcome.end) check(end && end->error == outcome.end->error, "the end changed");
    outcome.end = end;
  });
  return outcome;
}

void check_end(const std::optional<tovira::StreamEnd>& end) {
  if (!end || !end->error) return;
  check(!end->error->empty(), "empty provider error");
  check(tovira::is_valid_utf8(*end->error), "provider error is not UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body = tovira::fuzz::as_text(data, size);
  Outcome whole = read_body(body, tovira::fuzz::kWhole);
  // The size doubles as the seed, so a failing input is cut the same way each time: 10 bytes start
  // at kSizes[10 % 8] and go in as 3, 5 and 2.
  Outcome cut = read_body(body, size);
  check(whole.events == cut.events, "events depend on chunking");
  check(whole.end.has_value() == cut.end.has_value(), "end depends on chunking");
  // Both ended or neither did, by the check above, so cut.end holds a value here.
  if (whole.end) check(whole.end->error == cut.end->error, "error depends on chunking");
  check_end(whole.end);
  return 0;
}

// Bytes a remote tool server could send as an event stream, read as its
// transport reads them: events, the id to resume from and the delay.
#include <optional>
#include <string>
#include <vector>

#include "core/net/sse_reader.hpp"
#include "fuzz_support.hpp"

namespace {

using tovira::fuzz::check;

// Small, so that the limit is met often.
constexpr size_t kLimit = 512;

struct Outcome {
  std::vector<std::string> events;  // type, a NUL, data
  std::vector<std::optional<std::string>> ids;
  std::optional<std::string> last_id;
  std::optional<long> retry;
  bool refused = false;
};

Outcome read_body(std::string_view body, size_t seed) {
  tovira::SseReader reader(kLimit);
  Outcome outcome;
  auto on_event = [&](tovira::SseEvent& event) {
    check(!outcome.refused, "event after the limit");
    check(event.data.size() <= kLimit, "event over the limit");
    check(!event.type.empty(), "event without a type");
    outcome.events.push_back(event.type + std::string(1, '\0') + event.data);
    outcome.ids.push_back(event.id);
  };
  tovira::fuzz::in_pieces(body, seed, [&](std::string_view chunk) {
    bool taken = reader.feed(chunk, on_event);
    if (outcome.refused) check(!taken, "taken after the limit");
    outcome.refused = !taken;
  });
  outcome.last_id = reader.last_event_id();
  outcome.retry = reader.retry_ms();
  if (outcome.last_id) {
    // It is sent back as a header value.
    check(outcome.last_id->find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos,
          "an id that could end a header");
  }
  if (outcome.retry) check(*outcome.retry >= 0, "negative delay");
  return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view body = tovira::fuzz::as_text(data, size);
  Outcome whole = read_body(body, tovira::fuzz::kWhole);
  Outcome cut = read_body(body, size);
  check(whole.events == cut.events, "events depend on chunking");
  check(whole.ids == cut.ids, "ids depend on chunking");
  check(whole.refused == cut.refused, "the limit depends on chunking");
  if (!whole.refused) {
    check(whole.last_id == cut.last_id, "last id depends on chunking");
    check(whole.retry == cut.retry, "retry depends on chunking");
  }
  return 0;
}

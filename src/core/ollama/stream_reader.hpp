#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/host/events.hpp"
#include "core/json/relay_record.hpp"
#include "core/net/line_buffer.hpp"

namespace tovira {

// Turns the body of a successful NDJSON reply into stream events for one id:
// every complete line that parses is emitted at once as a progress payload
// (as RelayRecordReader passes it on), except records with a text `error`
// member, which become the pending error.
// The records a chunk completes are handed to the sink together, in order,
// as soon as the chunk is read.
class StreamReader {
 public:
  StreamReader(EventSink& sink, std::string id) : sink_(sink), id_(std::move(id)), batch_(id_) {}

  void on_chunk(std::string_view chunk);
  void set_pending_error(Failure failure) { pending_error_ = std::move(failure); }

  // Emits a last record that had no line feed (without the error-member
  // rule), then the one last payload carrying the pending error.
  void finish();

 private:
  void on_line(std::string_view line);

  EventSink& sink_;
  std::string id_;
  LineBuffer lines_;
  RelayRecordReader records_;
  ProgressBatch batch_;
  std::optional<Failure> pending_error_;
};

}  // namespace tovira

#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace tovira {

// One record from a server as a relay passes it on.
struct RelayRecord {
  // Compact JSON: the bytes as they came when check_pass_through accepts
  // them, else the general parser's value printed again (members then in
  // byte order; the page reads them by name).
  std::string_view text;
  // The JSON text of the value of its last top-level "error" member, when
  // the record is an object with one. Empty: none.
  std::string_view error;
};

// Reads records one at a time; keeps the space records are rebuilt in.
class RelayRecordReader {
 public:
  // Nothing when the bytes are not one JSON value (white space around it
  // allowed, invalid UTF-8 replaced) or nest deeper than kMaxJsonDepth. The
  // views point into `bytes` or into the reader, until its next read.
  std::optional<RelayRecord> read(std::string_view bytes);

 private:
  std::string rebuilt_;
};

// The record's "error" member when it is a string, decoded.
std::optional<std::string> error_text(const RelayRecord& record);

}  // namespace tovira

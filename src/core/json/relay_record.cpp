#include "core/json/relay_record.hpp"

#include "core/json/json_depth.hpp"
#include "core/json/pass_through.hpp"

namespace tovira {

std::optional<RelayRecord> RelayRecordReader::read(std::string_view bytes) {
  PassThrough as_is = check_pass_through(bytes);
  if (as_is.accepted) return RelayRecord{bytes, as_is.error};
  json value = parse_server_json(bytes);
  if (value.is_discarded()) return std::nullopt;
  rebuilt_ = to_compact(value);
  // The printer writes what the check accepts (compact, valid UTF-8, finite
  // numbers, no deeper than the parser read), so the error member is found
  // the one way whichever path a record took.
  return RelayRecord{rebuilt_, check_pass_through(rebuilt_).error};
}

std::optional<std::string> error_text(const RelayRecord& record) {
  if (!record.error.starts_with('"')) return std::nullopt;
  return json::parse(record.error).get<std::string>();
}

}  // namespace tovira

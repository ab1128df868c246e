// Response headers a cloud provider could send, read into the rate-limit
// record that opens every cloud stream. The input is one "Name: value" per
// line, as they come off the wire.
#include <string>

#include "core/cloud/rate_limit.hpp"
#include "fuzz_support.hpp"

namespace {

using tovira::json;
using tovira::fuzz::check;

tovira::HttpHeaders header_lines(std::string_view text) {
  tovira::HttpHeaders headers;
  while (!text.empty()) {
    size_t feed = text.find('\n');
    std::string_view line = text.substr(0, feed);
    text.remove_prefix(feed == std::string_view::npos ? text.size() : feed + 1);
    size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
    headers.emplace_back(line.substr(0, colon), value);
  }
  return headers;
}

// A field is null or the value of one of its two headers, as sent.
void check_field(const json& limits, const char* field, const tovira::HttpHeaders& headers,
                 std::string_view first, std::string_view then) {
  const json& value = limits.at(field);
  if (value.is_null()) return;
  check(value.is_string(), "field neither null nor text");
  bool sent = false;
  for (std::string_view name : {first, then}) {
    std::optional<std::string> header = tovira::find_header(headers, name);
    sent = sent || (header && *header == value.get<std::string>());
  }
  check(sent, "field holds a value no header sent");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tovira::HttpHeaders headers = header_lines(tovira::fuzz::as_text(data, size));
  json record = tovira::rate_limit_record(headers);
  check(record.size() == 1 && record.at("_h").size() == 3, "wrong record shape");
  const json& limits = record["_h"];
  check_field(limits, "limit", headers, "x-ratelimit-limit-requests", "x-ratelimit-limit");
  check_field(limits, "remaining", headers, "x-ratelimit-remaining-requests",
              "x-ratelimit-remaining");
  check_field(limits, "reset", headers, "x-ratelimit-reset-requests", "retry-after");
  // Strict dump: the record goes to the page as it is.
  record.dump();
  return 0;
}

/*
 * Condenses a reply's rate-limit headers into one JSON record under "_h". Each field takes the
 * first usable value of two header names, passed on as text without parsing.
 */
#include "core/cloud/rate_limit.hpp"

#include <algorithm>

namespace tovira {
namespace {

// Only values of tabs and printable ASCII are passed on; an empty one counts.
bool is_visible_ascii(const std::string& value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    auto byte = static_cast<unsigned char>(c);
    return byte == '\t' || (byte >= 32 && byte <= 126);
  });
}

json first_usable(const HttpHeaders& headers, std::string_view first, std::string_view then) {
  for (std::string_view name : {first, then}) {
    auto value = find_header(headers, name);
    // An unusable value counts as absent, so the second name still gets its turn; an empty first
    // value ends the search.
    if (value && is_visible_ascii(*value)) return *value;
  }
  return nullptr;
}

}  // namespace

json rate_limit_record(const HttpHeaders& headers) {
  json limits = json::object();
  limits["remaining"] =
      first_usable(headers, "x-ratelimit-remaining-requests", "x-ratelimit-remaining");
  limits["limit"] = first_usable(headers, "x-ratelimit-limit-requests", "x-ratelimit-limit");
  limits["reset"] = first_usable(headers, "x-ratelimit-reset-requests", "retry-after");
  return json{{"_h", limits}};
}

}  // namespace tovira

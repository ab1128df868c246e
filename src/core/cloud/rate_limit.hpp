#pragma once
#include "core/json/json.hpp"
#include "core/net/http_client.hpp"

namespace tovira {

// The first event of a cloud stream: {"_h": {"limit", "remaining", "reset"}},
// each the text of its header (a fallback name tried when the first is absent
// or not visible ASCII), or null.
json rate_limit_record(const HttpHeaders& headers);

}  // namespace tovira

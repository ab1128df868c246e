#pragma once
#include <optional>
#include <string>

#include "core/host/context.hpp"
#include "core/json/json.hpp"

namespace tovira {

// One request to the local server whose whole reply is the result. Fails
// with CommandError carrying the message the page shows and the failure's
// kind. `limit_ms` bounds the whole exchange (0: no limit).
json relay_api(const std::string& host, const std::string& method, const std::string& path,
               const std::optional<json>& body, long limit_ms = 0);

// POSTs body and relays the NDJSON reply as stream events under id: one
// progress payload per record, then exactly one last payload, after which
// the id leaves the cancel registry. Every failure of the exchange arrives
// as the last payload's error; this function itself does not throw.
void relay_stream(Context& context, const std::string& host, const std::string& id,
                  const std::string& path, const json& body);

}  // namespace tovira

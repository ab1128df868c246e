#pragma once
#include <string>

#include "core/host/context.hpp"
#include "core/json/json.hpp"

namespace tovira {

// One GET to a provider; its JSON reply whole. Throws CommandError with the
// relay's failure texts.
json cloud_get(const Environment& env, const std::string& provider, const std::string& url);

struct CloudStreamCall {
  std::string id;
  std::string provider;
  std::string url;
  json body;
};

// One streamed chat request: registers `id`, sends the rate-limit record and
// every JSON event as stream events, then exactly one last event (its error,
// if any, is the failure text), then leaves the cancel registry. Never throws.
void cloud_stream(const CloudStreamCall& call, Context& context);

}  // namespace tovira

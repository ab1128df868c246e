#pragma once
#include <string>
#include <vector>

#include "support/bridge_process.hpp"

namespace tovira::test {

struct GetOutcome {
  json answer;                 // {"call", "ok"|"err"}
  std::vector<json> payloads;  // the stream payloads of the call's id
};

// Calls whisper_get and checks what every call must do: exactly one last
// payload, at the end, carrying the same outcome as the answer.
GetOutcome whisper_get(BridgeProcess& bridge, const std::string& id, const std::string& model);

// The data of the progress payloads, in order.
std::vector<json> progress_records(const GetOutcome& outcome);

}  // namespace tovira::test

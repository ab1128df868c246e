#pragma once
#include <string>

#include "core/host/registry.hpp"
#include "core/json/json.hpp"

namespace tovira::app {

// Page world, top frame, before any page script: defines window.bridge,
// which posts each call (carrying secret) to the app scheme's call address
// and takes the command's answer from the reply.
std::string page_world_script(const std::string& secret);

// The reply to a call: {"ok": result} or {"err": message}.
std::string call_answer_text(const Outcome& outcome);

// Page world: hands a batch of [event, payload] pairs to the listeners.
std::string event_batch_script(const json& batch);

}  // namespace tovira::app

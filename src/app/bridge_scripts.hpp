#pragma once
#include <string>

#include "core/json/json.hpp"

namespace tovira::app {

// Page world, top frame, before any page script: defines window.bridge,
// which posts each call (carrying secret) to the app scheme's call address
// and takes the command's answer from the reply.
std::string page_world_script(const std::string& secret);

// Page world: hands a batch of [event, payload] pairs to the listeners.
std::string event_batch_script(const json& batch);

}  // namespace tovira::app

#pragma once
#include <string>

#include "core/json/json.hpp"

namespace tovira::app {

// The isolated script world that holds the message handler; the page's own
// world cannot see it.
inline constexpr const char* kBridgeWorld = "tovira-puente";
inline constexpr const char* kBridgeHandler = "tovira";

// Page world, top frame, before any page script: defines window.bridge,
// which sends calls (carrying secret) to the bridge world through DOM events.
std::string page_world_script(const std::string& secret);

// Bridge world, top frame: relays those calls to the handler and its answers
// back to the page.
std::string bridge_world_script();

// Page world: hands a batch of [event, payload] pairs to the listeners.
std::string event_batch_script(const json& batch);

}  // namespace tovira::app

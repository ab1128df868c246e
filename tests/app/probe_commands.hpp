#pragma once
#include "core/host/registry.hpp"

namespace tovira::probe {

// Commands that let the test page show what it saw (on standard output, one
// line each: "MARK <who>", "REPORT <json>") and exercise the host's paths:
// events from worker threads, a failing task, the opener, the dialogs, test
// settings.
void add_probe_commands(Registry& registry);

}  // namespace tovira::probe

#pragma once
#include "core/host/cancel_registry.hpp"
#include "core/host/environment.hpp"
#include "core/host/events.hpp"

namespace tovira {

// What every handler is given besides its arguments.
struct Context {
  CancelRegistry& cancels;
  EventSink& events;
  const Environment& env;
};

}  // namespace tovira

#pragma once
#include <gio/gio.h>

namespace tovira {

// Turns a failed Secret Service call into the vault's CommandError: "Couldn't
// access platform secure storage: " + cause when no usable service could be
// reached (no session bus, no service, a locked keyring, no answer before the
// deadline), else "Platform secure storage failure: " + cause. Frees the
// error. `deadline` is the call's cancellable: cancelled means it timed out.
[[noreturn]] void throw_store_error(GError* error, GCancellable* deadline);

}  // namespace tovira

#pragma once
#include <string>

#include "core/host/cancel_registry.hpp"
#include "core/host/context.hpp"

namespace tovira {

// Makes sure the engine and the named model are in the speech folder,
// downloading (and unpacking) what is missing and sending progress records
// under id. Throws CommandError with the page's message on failure; what was
// already completed stays.
void provision_speech(const std::string& id, const std::string& model, const CancelFlag& cancel,
                      Context& context);

}  // namespace tovira

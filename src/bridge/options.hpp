#pragma once
#include <string>
#include <vector>

#include "bridge/line_output.hpp"
#include "core/host/environment.hpp"

namespace tovira::bridge {

// Builds the tool's Environment from the system, then applies each option.
// Throws std::runtime_error with a usage message on a bad option.
Environment environment_from_options(const std::vector<std::string>& args, LineOutput& out);

}  // namespace tovira::bridge

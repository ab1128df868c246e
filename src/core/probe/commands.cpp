#include "core/host/command_table.hpp"

namespace tovira {

void register_probe_commands(Registry& /*registry*/) {}

}  // namespace tovira

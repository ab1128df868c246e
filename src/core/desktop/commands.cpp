#include "core/host/command_table.hpp"

namespace tovira {

void register_desktop_commands(Registry& /*registry*/) {}

}  // namespace tovira

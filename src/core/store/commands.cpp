#include "core/host/command_table.hpp"

namespace tovira {

void register_store_commands(Registry& /*registry*/) {}

}  // namespace tovira

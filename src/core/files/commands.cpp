#include "core/host/command_table.hpp"

namespace tovira {

void register_files_commands(Registry& /*registry*/) {}

}  // namespace tovira

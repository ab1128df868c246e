#include "core/host/command_table.hpp"

namespace tovira {

void register_cloud_commands(Registry& /*registry*/) {}

}  // namespace tovira

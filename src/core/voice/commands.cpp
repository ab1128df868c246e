#include "core/host/command_table.hpp"

namespace tovira {

void register_voice_commands(Registry& /*registry*/) {}

}  // namespace tovira

#include "core/host/command_table.hpp"

namespace tovira {

void register_gguf_commands(Registry& /*registry*/) {}

}  // namespace tovira

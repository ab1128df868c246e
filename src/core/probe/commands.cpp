#include "core/host/command_table.hpp"
#include "core/probe/hardware_reading.hpp"

namespace tovira {

void register_probe_commands(Registry& registry) {
  // A task, so that waiting for nvidia-smi never holds the window thread.
  registry.add("sys_info", RunMode::kTask, [](const Args&, Context&) -> json {
    try {
      return measure_hardware();
    } catch (...) {
      // The page must always get a reading, even when measuring breaks.
      return fallback_reading();
    }
  });
}

}  // namespace tovira

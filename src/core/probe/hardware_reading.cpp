/*
 * Gathers the card, memory and processor count into one JSON object, with stand-by values for a
 * card or count that cannot be had.
 */
#include "core/probe/hardware_reading.hpp"

#include "core/probe/gpu_reading.hpp"
#include "platform/memory.hpp"
#include "platform/process.hpp"

namespace tovira {
namespace {

// The integer division drops a partial MiB: 1572864 bytes count as 1.
constexpr std::uint64_t kBytesPerMib = 1048576;
constexpr unsigned kFallbackCores = 4;

json measure_gpu() {
  platform::ProcessResult run =
      platform::run_program("nvidia-smi", {kGpuQueryArgument, kGpuFormatArgument});
  // A null here affects the card alone; memory and cores are still reported.
  if (!run.started || run.exit_code != 0) return nullptr;
  return gpu_from_output(run.out);
}

}  // namespace

json measure_hardware() {
  platform::MemoryStatus memory = platform::read_memory_status();
  unsigned cores = platform::available_processors();
  return json{{"gpu", measure_gpu()},
              {"ram_total_mb", memory.total_bytes / kBytesPerMib},
              {"ram_free_mb", memory.available_bytes / kBytesPerMib},
              {"cores", cores == 0 ? kFallbackCores : cores}};
}

// Has the same four keys as measure_hardware, so the page can read both alike.
json fallback_reading() {
  return json{{"gpu", nullptr}, {"ram_total_mb", 0}, {"ram_free_mb", 0}, {"cores", kFallbackCores}};
}

}  // namespace tovira

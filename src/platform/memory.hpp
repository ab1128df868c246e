#pragma once
#include <cstdint>
#include <string_view>

namespace tovira::platform {

// Physical memory in bytes; both 0 when it cannot be read.
struct MemoryStatus {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;
};

// MemTotal and MemAvailable of a /proc/meminfo text (values in KiB there).
// A field that is missing or unreadable counts as 0.
MemoryStatus parse_meminfo(std::string_view text);

// The system's memory right now, from /proc/meminfo.
MemoryStatus read_memory_status();

// Logical processors this process may run on; 0 when unknown.
unsigned available_processors();

}  // namespace tovira::platform

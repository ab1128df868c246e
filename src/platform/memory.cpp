/*
 * Reports memory and processor figures from the kernel. Reading /proc/meminfo is kept apart from
 * parsing it, so the parser works on any text; failures end as zeros, not exceptions.
 */
#include "platform/memory.hpp"

#include <sched.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>
#include <string>

namespace tovira::platform {
namespace {

// The number after "Name:" on its line, converted from KiB to bytes.
std::uint64_t field_bytes(std::string_view text, std::string_view name) {
  // A match counts only at the start of a line and directly before a colon, so a longer name
  // containing this one is passed over and the search resumes after it.
  size_t at = 0;
  while ((at = text.find(name, at)) != std::string_view::npos) {
    bool line_start = at == 0 || text[at - 1] == '\n';
    size_t after = at + name.size();
    at = after;
    if (!line_start || after >= text.size() || text[after] != ':') continue;
    size_t digits = text.find_first_not_of(" \t", after + 1);
    if (digits == std::string_view::npos) return 0;
    std::uint64_t kib = 0;
    auto [end, ec] = std::from_chars(text.data() + digits, text.data() + text.size(), kib);
    // The limit keeps the multiplication by 1024 from wrapping around; a larger number counts as
    // unreadable.
    if (ec != std::errc() || kib > UINT64_MAX / 1024) return 0;
    return kib * 1024;
  }
  return 0;
}

}  // namespace

MemoryStatus parse_meminfo(std::string_view text) {
  return MemoryStatus{field_bytes(text, "MemTotal"), field_bytes(text, "MemAvailable")};
}

MemoryStatus read_memory_status() {
  std::ifstream in("/proc/meminfo");
  if (!in) return {};
  std::ostringstream text;
  text << in.rdbuf();
  return parse_meminfo(text.str());
}

unsigned available_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask respects limits such as taskset, which the online count below ignores; that
  // count serves only when the mask can't be read.
  if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 0;
}

}  // namespace tovira::platform

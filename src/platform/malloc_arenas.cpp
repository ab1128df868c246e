#include "platform/malloc_arenas.hpp"

#include <malloc.h>

#include <cstdlib>
#include <string>

namespace tovira::platform {

void cap_malloc_arenas(int own, int started) {
  const char* chosen = std::getenv("MALLOC_ARENA_MAX");
  if (chosen && *chosen) return;  // glibc has read the user's value already
  mallopt(M_ARENA_MAX, own);
  setenv("MALLOC_ARENA_MAX", std::to_string(started).c_str(), 0);
}

void return_free_memory() {
  malloc_trim(0);
}

}  // namespace tovira::platform

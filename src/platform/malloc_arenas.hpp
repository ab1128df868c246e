#pragma once

namespace tovira::platform {

// Caps glibc's malloc arenas at `own` for this process and, through
// MALLOC_ARENA_MAX, at `started` for the programs it starts (WebKit's web
// and network processes), unless the user set that variable. Call before
// any thread.
void cap_malloc_arenas(int own, int started);

// Hands the pages malloc holds free back to the system.
void return_free_memory();

}  // namespace tovira::platform

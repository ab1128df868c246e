#pragma once

namespace tovira::platform {

// Caps glibc's malloc arenas at `arenas` for this process and, through
// MALLOC_ARENA_MAX, for the programs it starts (WebKit's web and network
// processes) unless the user set that variable. Call before any thread.
void cap_malloc_arenas(int arenas);

}  // namespace tovira::platform

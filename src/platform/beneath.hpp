#pragma once
#include <sys/types.h>

#include <optional>
#include <string>

namespace tovira::platform {

// Opens `path` ("/" between names; "" or "." for the folder itself) below
// the folder open as `dir_fd`, with the whole lookup kept inside that
// folder: ".." and symbolic links may move within it but never above it,
// and absolute paths, absolute link targets and /proc's descriptor links
// are refused. On Linux the kernel does this (openat2 with RESOLVE_BENEATH),
// so a folder swapped for a link during the lookup cannot lead out either.
//
// Returns the new close-on-exec descriptor, or -1 with errno set:
//   EXDEV   the path leads outside the folder, or through a link whose
//           target goes on past a missing name (where it would lead cannot
//           be known, so it is not followed);
//   ENOENT  a name of `path` itself is missing;
//   other   as open(2) reports it.
int open_beneath(int dir_fd, const std::string& path, int flags, mode_t mode = 0);

// The same lookup done one name at a time in user space, each folder held
// open while the next name is looked up in it. It stands in where the
// kernel lacks openat2, and explains an ENOENT of the kernel's lookup.
int open_beneath_portable(int dir_fd, const std::string& path, int flags, mode_t mode = 0);

// The absolute path an open descriptor really has, as the kernel names it;
// nullopt (errno set) when that cannot be read.
std::optional<std::string> descriptor_path(int fd);

}  // namespace tovira::platform
